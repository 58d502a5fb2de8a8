// The launcher's confirmation dialog: the restart question.
//
// A modal dialog (window class "#32770") titled "Confirm", with the
// question icon, the text, and the buttons "&Yes" (the default: Enter) and
// "&No" (Esc and the close box answer No). The button texts are these words
// whatever the language of Windows: the system's own message box would show
// its buttons in the system's language and ignore Esc on a Yes/No question.
#pragma once

#include <windows.h>

#include <string_view>

namespace zv {

// Shows the dialog owned by owner (disabled meanwhile) with text in CP1250,
// whose line breaks are carriage returns; true when the user answers Yes.
bool ConfirmDialog(HWND owner, std::string_view text);

} // namespace zv
