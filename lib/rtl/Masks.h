// File-name masks of the file dialogs and the file iterator:
//   *      any run of characters (also none)
//   ?      exactly one character
//   [abc]  one of the listed characters; [a-z] a range; [!a-z] none of them
// Letter case is ignored (CP1250 rules of rtl/AnsiStrings.h). The mask must
// match the whole name. An unclosed "[" matches nothing.
#pragma once

#include <string_view>

namespace zv {

bool MatchesMask(std::string_view name, std::string_view mask);

} // namespace zv
