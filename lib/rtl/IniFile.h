// TIniFile: a read-only reader of Windows INI files ("[Section]" lines and
// "Key=Value" lines), with the section, key and default behaviour of the
// platform's profile functions.
//
// - Section and key names are compared without regard to letter case
//   (CP1250 rules of rtl/AnsiStrings.h).
// - Lines may end in CR-LF, LF or CR; a UTF-8 byte-order mark at the start of
//   the file is skipped. Blanks and tabs around section names, keys and
//   values are dropped; a value enclosed in one pair of double or single
//   quotes loses the quotes.
// - Lines starting with ";" and lines without "=" (outside a section header)
//   are ignored, as are lines before the first section.
// - When a section or a key appears twice, the first one wins: later keys of
//   the same name are ignored, and a repeated section header adds its new
//   keys to the first section of that name.
// - ReadInteger takes decimal text with an optional sign (or "0x" hex, as the
//   platform's reader does); anything else, and a number outside 32 bits,
//   gives the default. ReadBool is ReadInteger(...) != 0.
//
// The file is read once, when the object is created; a missing or unreadable
// file reads as empty. Nothing here raises. Not for concurrent writers; the
// object is immutable after construction and may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class TIniFile {
public:
  explicit TIniFile(std::string_view fileName);
  // From text in memory (tests, fuzzing).
  static TIniFile FromText(std::string_view text);

  const std::string& FileName() const { return FFileName; }

  // Section names in file order, each once (the first spelling).
  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

private:
  TIniFile() = default;
  void Parse(std::string_view text);
  const std::string* Find(std::string_view section, std::string_view key) const;

  struct TEntry {
    std::string Key;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };
  std::string FFileName;
  std::vector<TSection> FSections;
};

// Decimal text with an optional sign (blanks around it allowed) as a 32-bit
// integer, or "0x"/"$" followed by hexadecimal digits; nullopt for anything
// else, including an empty text and a number that does not fit. Hexadecimal
// text is a 32-bit pattern ("0xFFFFFFFF" is -1), a minus sign before it
// negates the pattern modulo 2^32 ("-0x80000000" is -2147483648).
std::optional<std::int32_t> ZvTryStrToInt(std::string_view s);

} // namespace zv
