// Letter case and comparison of 8-bit texts in the Central European code page
// (CP1250), the code page of every text in the system.
//
// The rules are fixed tables, identical on every build, so that sorting and
// case-blind look-ups give the same answer under Windows, Wine and Linux
// whatever the machine's own code page: ASCII letters, and the CP1250 letters
// that have a partner of the other case (č/Č, ř/Ř, š/Š, ž/Ž, á/Á, ...). Bytes
// without a partner (digits, punctuation, ß, ÷, ×) stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace zv {

char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// ASCII letters only; every other byte unchanged.
std::string UpperCase(std::string_view s);

// <0, 0, >0 like strcmp. CompareText ignores letter case (after the table
// above); CompareStr compares the bytes as unsigned values.
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

} // namespace zv
