// The storage's values at a COM boundary: VARIANTs and SAFEARRAYs of the
// caller against the store's typed values (StgStore.h). Shared by the storage
// library and the proxy library, whose storage proxy must take and give the
// same VARIANT kinds as the local storage object. Windows only.
//
// Every function raises EStgError Invalid for a value it cannot take, and
// std::bad_alloc when the system cannot allocate a BSTR or an array.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <vector>

#include "StgStore.h"

namespace zvstg {

inline VARIANT_BOOL VBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// A VARIANT as a stored value; empty for VT_EMPTY (delete).
TStgSlot SlotFromVariant(const VARIANT& in);
// Fills out (cleared by the caller) with a stored value.
void VariantFromSlot(const TStgSlot& slot, VARIANT& out);
// A VT_ARRAY|VT_VARIANT of the values, lower bound 0.
void ArrayFromSlots(const std::vector<TStgSlot>& slots, VARIANT& out);
// A VT_ARRAY|VT_VARIANT of VT_BSTR texts (UTF-8 in).
void ArrayFromTexts(const std::vector<std::string>& texts, VARIANT& out);
// The values given for count names: a one-dimensional array of variants (any
// lower bound, in order), or a plain value for a single name.
std::vector<TStgSlot> SlotsFromValues(const VARIANT* values, std::size_t count);

} // namespace zvstg
