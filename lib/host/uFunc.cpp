// Text, GUID, float-text and scrambler helpers of host/uFunc.h.
#include "host/uFunc.h"

#include <cstring>

#include "rtl/AnsiStrings.h"
#include "rtl/FloatText.h"
#include "rtl/FormatSettings.h"
#include "rtl/Random.h"

namespace zv {
namespace {

constexpr char kIdAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kPackAlphabet[] = "012345ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kPackedLength = 26;

// Sets the process-wide decimal separator for its lifetime.
class TDecimalSeparatorScope {
public:
  // The separator in force at construction is saved first, so the destructor can put back exactly
  // that value even when the one set here differs.
  explicit TDecimalSeparatorScope(char sep) : FSaved(FormatSettings().DecimalSeparator) {
    FormatSettings().DecimalSeparator = sep;
  }
  // Runs on every exit from the enclosing scope, including an exception from the formatting call,
  // so the process-wide setting never stays at the temporary value.
  ~TDecimalSeparatorScope() { FormatSettings().DecimalSeparator = FSaved; }
  // Copying is deleted so that one saved value is restored exactly once.
  TDecimalSeparatorScope(const TDecimalSeparatorScope&) = delete;
  TDecimalSeparatorScope& operator=(const TDecimalSeparatorScope&) = delete;

private:
  char FSaved;
};

// Holds the built-in values until ZvSetScramblerKey replaces them; both scrambler directions read
// it.
TZvScramblerKey gScramblerKey = ZvDefaultScramblerKey;

unsigned char U8(char c) { return static_cast<unsigned char>(c); }

// (key + scrambled byte) × Multiplier + Addend, low 16 bits; computed
// unsigned so that the product cannot overflow.
std::uint16_t NextKey(std::uint16_t key, char scrambled, const TZvScramblerKey& k) {
  const std::uint32_t v = (std::uint32_t{key} + U8(scrambled)) * k.Multiplier + k.Addend;
  return static_cast<std::uint16_t>(v);
}

} // namespace

// ---- text

std::string ZvBoolToStr(bool b) { return b ? "A" : "N"; }

bool ZvStrToBool(std::string_view s) { return UpperCase(s) == "A"; }

int ZvIMin(int a, int b) { return b < a ? b : a; }

std::string ZvLeft(std::string_view s, int n) {
  // Zero or negative gives empty; a count above the length is clamped by substr, so ZvLeft("abc",
  // 9) gives "abc".
  if (n <= 0) return {};
  return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string ZvRight(std::string_view s, int n) {
  if (n <= 0) return {};
  const std::size_t count = static_cast<std::size_t>(n);
  // Example: "abcdef" with n = 3 starts at 6 - 3 = 3 and gives "def"; n of 6 or more gives the
  // whole text.
  return std::string(count >= s.size() ? s : s.substr(s.size() - count));
}

std::string ZvRest(std::string_view s, int from) {
  // Positions count from 1: from = 3 on "abcdef" starts at index 2 and gives "cdef"; from at or
  // below 1 gives all of it.
  if (from <= 1) return std::string(s);
  const std::size_t start = static_cast<std::size_t>(from) - 1;
  return start >= s.size() ? std::string() : std::string(s.substr(start));
}

bool ZvIsBlank(std::string_view s) {
  // Bytes are compared unsigned, so bytes from 0x80 up count as not blank; an empty text is blank.
  for (char c : s)
    if (U8(c) > ' ') return false;
  return true;
}

std::string ZvUniqueID(int n) {
  std::string r;
  if (n <= 0) return r;
  r.reserve(static_cast<std::size_t>(n));
  // The alphabet has 36 symbols, so each draw must stay in 0..35.
  for (int i = 0; i < n; ++i) r += kIdAlphabet[Random(36)];
  return r;
}

bool ZvIsWordDelimiter(char c) {
  static constexpr char kDelimiters[] = ".,:;!?-+*/=%$\xA7~|\\'\"<>(){}[] \t\r\n";
  static_assert(sizeof kDelimiters - 1 == 31);
  // memchr scans exactly the 31 delimiters and not the terminating zero, and NUL is excluded
  // explicitly.
  return c != '\0' && std::memchr(kDelimiters, c, sizeof kDelimiters - 1) != nullptr;
}

std::string ZvSearchReplace(std::string_view s, std::string_view search,
                            std::string_view replace, int flags) {
  const bool matchCase = (flags & srMatchCase) != 0;
  // Only the search runs on the upper-cased copies; the text copied to the result comes from s, so
  // its letter case is kept, and positions found in upper are used on s unchanged.
  const std::string upper = matchCase ? std::string(s) : AnsiUpperCase(s);
  const std::string key = matchCase ? std::string(search) : AnsiUpperCase(search);
  std::string result;

  // What is left of the text starts at `rest`; `found` is an absolute
  // position, so found == rest is an occurrence at the start of what is left.
  std::size_t rest = 0;
  std::size_t found = key.empty() ? std::string::npos : upper.find(key);
  while (found != std::string::npos) {
    const bool startsLeft = found == rest;
    result.append(s.substr(rest, found - rest));
    rest = found + key.size();
    bool replaceIt = true;
    if (flags & srWholeWord) {
      // When the match does not start what is left, at least one byte was just appended, so back()
      // exists. Example: "cat catalog" with whole word and replace all replaces the first "cat";
      // the second follows a blank but is followed by "a" and stays.
      const bool startsWord = startsLeft || ZvIsWordDelimiter(result.back());
      const bool endsWord = rest == s.size() || ZvIsWordDelimiter(s[rest]);
      replaceIt = startsWord && endsWord;
    }
    // An occurrence left alone is copied from s, not from the upper-cased text.
    result.append(replaceIt ? replace : s.substr(found, key.size()));
    if (!(flags & srReplaceAll)) break;
    found = upper.find(key, rest);
  }
  result.append(s.substr(rest));
  return result;
}

// ---- GUIDs

std::string ZvPackGUID(const TGUID& g) {
  // Two bytes more than a GUID's 16: the 26th symbol covers bits 125..129, and the bits in byte 16
  // are zero padding.
  unsigned char bytes[17] = {};
  std::memcpy(bytes, &g, 16);
  std::string r;
  r.reserve(kPackedLength);
  for (int i = 0; i < kPackedLength; ++i) {
    int value = 0;
    for (int b = i * 5; b < i * 5 + 5; ++b)
      value = (value << 1) | ((bytes[b / 8] >> (7 - b % 8)) & 1);
    r += kPackAlphabet[value];
  }
  return r;
}

void ZvUnPackGUID(std::string_view s, TGUID& g) {
  if (s.size() != kPackedLength) {
    g = GUID_NULL;
    return;
  }
  unsigned char bytes[17] = {};
  for (int i = 0; i < kPackedLength; ++i) {
    const int code = U8(s[i]);
    // Example: '5' (53) gives 53 - 48 = 5 and 'A' (65) gives 65 - 59 = 6, matching their places in
    // the pack alphabet.
    const int value = (code < 'A' ? code - 48 : code - 59) & 0x1F;
    for (int k = 0; k < 5; ++k) {
      const int b = i * 5 + k;
      if ((value >> (4 - k)) & 1) bytes[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
    }
  }
  std::memcpy(&g, bytes, 16);
}

bool ZvCompareGUIDs(const TGUID& a, const TGUID& b) {
  return std::memcmp(&a, &b, sizeof(TGUID)) == 0;
}

bool ZvIsNullGUID(const TGUID& g) { return ZvCompareGUIDs(g, GUID_NULL); }

// ---- numbers

std::string ZvFloatToIBStr(double x) {
  TDecimalSeparatorScope dot('.');
  return FloatToStr(x);
}

double ZvIBStrToFloat(std::string_view s) {
  TDecimalSeparatorScope dot('.');
  double v = 0;
  // A failed conversion leaves no way to tell it apart from a real "0".
  return TryStrToFloat(s, v) ? v : 0.0;
}

// ---- scrambler

TZvScramblerKey ZvScramblerKey() { return gScramblerKey; }

void ZvSetScramblerKey(const TZvScramblerKey& key) { gScramblerKey = key; }

std::string ZvEncrypt(std::string_view s) {
  // The key is copied once, so the whole text is scrambled with one set of values.
  const TZvScramblerKey k = gScramblerKey;
  // The random first symbol makes equal texts scramble differently.
  std::string r = ZvUniqueID(1);
  r += s;
  std::uint16_t key = k.StartKey;
  for (char& c : r) {
    c = static_cast<char>(U8(c) ^ (key >> 8));
    // The key advances with the scrambled byte, which ZvDecrypt reads directly from its input, so
    // both directions stay in step.
    key = NextKey(key, c, k);
  }
  return r;
}

std::string ZvDecrypt(std::string_view s) {
  const TZvScramblerKey k = gScramblerKey;
  std::string r;
  r.reserve(s.size());
  std::uint16_t key = k.StartKey;
  for (char c : s) {
    r += static_cast<char>(U8(c) ^ (key >> 8));
    key = NextKey(key, c, k);
  }
  // Drops the random first symbol; an empty input stays empty.
  if (!r.empty()) r.erase(0, 1);
  return r;
}

} // namespace zv
