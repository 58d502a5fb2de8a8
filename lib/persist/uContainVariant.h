// The bucket's variant payload (kind 13): copying it and its conversions,
// kept apart so that uContain.cpp needs no variant header. Module-private.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zv {

class Variant;

// A copy of *v (the empty variant for a null pointer).
std::shared_ptr<Variant> iCopyVariant(const Variant* v);
std::int32_t iVariantToInteger(const Variant& v);
bool iVariantToBoolean(const Variant& v);
double iVariantToFloat(const Variant& v);
std::string iVariantToString(const Variant& v);
std::u16string iVariantToWide(const Variant& v);
std::int64_t iVariantToCurrency(const Variant& v);

} // namespace zv
