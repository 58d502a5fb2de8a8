// The INI file reader; see IniFile.h for the rules it follows.
#include "rtl/IniFile.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "host/Paths.h"
#include "rtl/AnsiStrings.h"

namespace zv {

namespace {

// Only blanks and tabs are dropped; other whitespace stays part of the text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

} // namespace

std::optional<std::int32_t> ZvTryStrToInt(std::string_view s) {
  s = TrimBlanks(s);
  bool negative = false;
  // The sign must come before any hex prefix: "-$10" is read, "$-10" is not.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // Requiring size > 2 leaves "0x" with no digits to the decimal path, where 'x' fails; a lone "$"
  // likewise reaches the digit loop and fails there.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    v = v * base + d;
    // Checking after every digit keeps v below 2^36, so the 64-bit value cannot overflow however
    // long the text is; decimal text above 4294967295 is rejected here.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 16) {
    // Hexadecimal text covers the whole 32-bit pattern ("0xFFFFFFFF" is -1);
    // a minus sign negates that pattern modulo 2^32, so "-0x80000000" is
    // the smallest integer and "-0xFFFFFFFF" is 1.
    const auto u = static_cast<std::uint32_t>(v);
    return static_cast<std::int32_t>(negative ? 0u - u : u);
  }
  // Decimal range check: "-2147483648" gives v = 2147483648 and sv = -2147483648, which fits,
  // while "2147483648" does not fit and gives nullopt.
  const std::int64_t sv = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  if (sv < std::numeric_limits<std::int32_t>::min() || sv > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(sv);
}

TIniFile::TIniFile(std::string_view fileName) : FFileName(fileName) {
  // Binary mode passes CR bytes through unchanged, so Parse sees the line endings as they are in
  // the file.
  std::ifstream in(ZvToSystemPath(fileName), std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Parse(text);
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile f;
  f.Parse(text);
  return f;
}

void TIniFile::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TSection* current = nullptr;
  while (!text.empty()) {
    // For the last line without a break, end is npos and substr takes the rest of the text.
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // CR-LF counts as one line break.
      const std::size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
      text.remove_prefix(end + skip);
    }
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      // For "[ab]" close is 3, so the name is substr(1, 2) = "ab"; anything after the ']' is
      // ignored.
      const std::string_view name = TrimBlanks(line.substr(1, close - 1));
      current = nullptr;
      for (auto& s : FSections)
        if (AnsiSameText(s.Name, name)) current = &s;
      if (!current) {
        FSections.push_back(TSection{std::string(name), {}});
        // current is taken only after push_back, since growing the vector can move every section.
        current = &FSections.back();
      }
      continue;
    }
    if (!current) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    // Quotes are removed only when the same character opens and closes: "'a" stays as it is, while
    // "\"\"" becomes empty.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // A line such as "=x" has no key and is skipped.
    if (key.empty()) continue;
    bool known = false;
    for (const auto& e : current->Entries)
      if (AnsiSameText(e.Key, key)) known = true;
    if (!known) current->Entries.push_back(TEntry{std::string(key), std::string(value)});
  }
}

// Only the first section with a matching name is searched; Parse merges repeated headers, so there
// is only one.
const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
  for (const auto& s : FSections) {
    if (!AnsiSameText(s.Name, section)) continue;
    for (const auto& e : s.Entries)
      if (AnsiSameText(e.Key, key)) return &e.Value;
    return nullptr;
  }
  return nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> r;
  for (const auto& s : FSections) r.push_back(s.Name);
  return r;
}

bool TIniFile::SectionExists(std::string_view section) const {
  for (const auto& s : FSections)
    if (AnsiSameText(s.Name, section)) return true;
  return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const std::string* v = Find(section, key);
  return v ? *v : std::string(def);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t def) const {
  const std::string* v = Find(section, key);
  if (!v) return def;
  // A value that is not a number, such as "abc", gives def.
  return ZvTryStrToInt(*v).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // "2" reads as true, "0" as false, and "yes" falls back to def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

} // namespace zv
