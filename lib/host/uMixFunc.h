// GUID creation, message boxes with numeric style codes, the list factories,
// and the start-up step of the host helpers (random seed, scrambler key).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "rtl/Guid.h"
#include "rtl/Interface.h"
#include "rtl/Lists.h"
#include "rtl/StringList.h"

namespace zv {

// A new GUID from the platform (CoCreateGuid on Windows, a random version-4
// GUID from the system's random source elsewhere). Returns 0 on success, the
// platform's failure code otherwise; g is then left as it was.
HResult ZvCreateGuid(TGUID& g);

// ---- message boxes
//
// Codes: Icon 0 and 5 stop, 1 and 4 exclamation, 2 question, 3 information,
// other none. Buttons 1 OK-Cancel, 2 Retry-Cancel, 3 Yes-No, 4 Yes-No-Cancel,
// 5 Abort-Retry-Ignore, other OK. DefaultButton 2, 3, 4 makes that button the
// default, other the first. Options bit 0 adds a Help button, bit 1 makes
// the box system-modal.
//
// The result is the code of the button pressed: 1 OK, 2 Cancel, 3 Abort,
// 4 Retry, 5 Ignore, 6 Yes, 7 No.
//
// On Windows the box is modal to the process's active window and shows the
// CP1250 texts as Unicode. Elsewhere there is no one to ask: the caption and
// text go to standard error and the result is the default button's code, as
// if the user had pressed Enter.

// The platform message-box style for the codes above.
std::uint32_t ZvMessageBoxStyle(int icon, int buttons, int defaultButton, int options);
// The code of the button that is the default for these codes (what Enter
// presses); a DefaultButton beyond the shown buttons falls back to the first.
int ZvMessageBoxDefaultResult(int buttons, int defaultButton);

int ZvMessageBox(std::string_view caption, std::string_view text, int icon, int buttons,
                 int defaultButton, int options, bool beep);
int ZvShowMessage(std::string_view caption, std::string_view text, int icon, bool beep);

// ---- list factories: new, empty lists owned by the caller

// Unsorted, accepts duplicates, IndexOf ignores letter case.
std::unique_ptr<TStringList> ZvCreateTStringList();
std::unique_ptr<TList> ZvCreateTList();
std::unique_ptr<TObjectList> ZvCreateTObjectList();
std::unique_ptr<TInterfaceList> ZvCreateTInterfaceList();

// ---- start-up

// Seeds the process random generator from the clock and reads the scrambler
// key (ZvLoadScramblerKey). Called once by the framework's start-up, before
// anything draws random identifiers.
void ZvMixFuncStartup();

// Per-user setting of the scrambler key: the DWORD values "ScramblerStartKey",
// "ScramblerMultiplier" and "ScramblerAddend" under
// HKEY_CURRENT_USER\Software\ORTEL a.s.\Zarvik. Each one that is missing, not
// a number or outside 0..65535 keeps the built-in value; so does every one
// where there is no registry. Never raises. Tests pass a key of their own.
inline constexpr std::string_view ZvScramblerKeyPath = "Software\\ORTEL a.s.\\Zarvik";
void ZvLoadScramblerKey(std::string_view keyPath = ZvScramblerKeyPath);

} // namespace zv
