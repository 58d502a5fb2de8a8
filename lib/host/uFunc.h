// Small text, GUID and number functions used throughout the framework.
//
// Texts are 8-bit strings in the system code page; positions count from 1.
// None of these functions raises for bad input: out-of-range positions give
// shortened or empty texts, a packed GUID of the wrong length gives the null
// GUID, a text that is no number gives 0.
//
// Shared state: ZvUniqueID and ZvEncrypt draw from the process random
// generator (rtl/Random.h); ZvFloatToIBStr and ZvIBStrToFloat set the
// process-wide decimal separator to "." for the length of the call and put
// the previous one back, also on the way out of an error, so they must not
// run while another thread formats or reads numbers by the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Guid.h"

namespace zv {

// ---- text

std::string ZvBoolToStr(bool b); // "A" or "N"
// True only for "A" or "a" (ASCII upper-casing; no trimming).
bool ZvStrToBool(std::string_view s);
int ZvIMin(int a, int b);
std::string ZvLeft(std::string_view s, int n);
std::string ZvRight(std::string_view s, int n);
std::string ZvRest(std::string_view s, int from);
// True when s holds only blanks and control characters (bytes up to 0x20).
bool ZvIsBlank(std::string_view s);
// n symbols of "0".."9", "A".."Z", each drawn from the process generator.
std::string ZvUniqueID(int n);

// Flags of ZvSearchReplace.
inline constexpr int srWholeWord = 1;
inline constexpr int srMatchCase = 2;
inline constexpr int srReplaceAll = 4;

// Replaces Search by Replace in S. Without srMatchCase letters compare after
// upper-casing. Without srReplaceAll only the first occurrence is looked at
// (and, with srWholeWord, left alone when it is no whole word). An occurrence
// is a whole word when it starts the text or follows a delimiter written to
// the result, and ends the text or is followed by a delimiter; after a
// replacement the search goes on behind the occurrence, and one that follows
// directly counts as starting fresh. An empty Search replaces nothing.
std::string ZvSearchReplace(std::string_view s, std::string_view search,
                            std::string_view replace, int flags);

// The 31 word delimiters of ZvSearchReplace.
bool ZvIsWordDelimiter(char c);

// ---- GUIDs

// 26 symbols of "012345ABCDEFGHIJKLMNOPQRSTUVWXYZ", each 5 bits of the 16
// bytes in memory order (most significant bit first), the last padded with
// two zero bits.
std::string ZvPackGUID(const TGUID& g);
// The inverse. A text that is not 26 characters long gives the null GUID.
// Characters outside the alphabet are not rejected: a character below "A"
// counts its code minus 48, any other its code minus 59, and only the low
// five bits of that value are used ("a".."z" thus read as "A".."Z").
void ZvUnPackGUID(std::string_view s, TGUID& g);
bool ZvCompareGUIDs(const TGUID& a, const TGUID& b);
bool ZvIsNullGUID(const TGUID& g);

// ---- numbers

// General float format, 15 significant digits, always "." as separator.
std::string ZvFloatToIBStr(double x);
// Reads what ZvFloatToIBStr writes ("." as separator); 0 for any text that
// does not convert.
double ZvIBStrToFloat(std::string_view s);

// ---- scrambler for stored settings

// The three 16-bit numbers both directions of the scrambler use. Every
// component that reads or writes a scrambled field must use the same ones;
// the framework's start-up may replace the built-in values from the per-user
// settings (ZvLoadScramblerKey, host/uMixFunc.h), afterwards they only are read.
struct TZvScramblerKey {
  std::uint16_t StartKey;
  std::uint16_t Multiplier;
  std::uint16_t Addend;
};
inline constexpr TZvScramblerKey ZvDefaultScramblerKey = {981, 12674, 35891};
TZvScramblerKey ZvScramblerKey();
void ZvSetScramblerKey(const TZvScramblerKey& key);

// One random symbol followed by S, each byte XORed with the high byte of a
// running 16-bit key that advances with every scrambled byte: the result is
// one byte longer than S and differs from call to call. Texts of any length
// are scrambled whole.
std::string ZvEncrypt(std::string_view s);
// The inverse of ZvEncrypt: the unscrambled text without its random first
// symbol (empty for an empty input).
std::string ZvDecrypt(std::string_view s);

} // namespace zv
