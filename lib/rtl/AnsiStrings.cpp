// CP1250 letter-case tables and comparisons of rtl/AnsiStrings.h.
#include "rtl/AnsiStrings.h"

#include <array>

namespace zv {
namespace {

using Table = std::array<unsigned char, 256>;

// Upper-case partners in CP1250 (the platform's own pairs; the tests hold
// every byte against them): ASCII a-z; š ś ť ž ź (0x9A, 0x9C-0x9F);
// ł ą ş ľ ż (0xB3, 0xB9, 0xBA, 0xBE, 0xBF); the accented block 0xE0-0xFE
// except ÷. ß (0xDF) and µ (0xB5) have no partner in the code page.
constexpr Table MakeUpper() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<unsigned char>(i - 32);
  t[0x9A] = 0x8A;
  for (int i = 0x9C; i <= 0x9F; ++i) t[i] = static_cast<unsigned char>(i - 0x10);
  t[0xB3] = 0xA3;
  t[0xB9] = 0xA5;
  t[0xBA] = 0xAA;
  t[0xBE] = 0xBC;
  t[0xBF] = 0xAF;
  for (int i = 0xE0; i <= 0xFE; ++i)
    if (i != 0xF7) t[i] = static_cast<unsigned char>(i - 0x20);
  return t;
}

constexpr Table MakeLower(const Table& upper) {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 256; ++i)
    if (upper[i] != i) t[upper[i]] = static_cast<unsigned char>(i);
  return t;
}

constexpr Table kUpper = MakeUpper();
constexpr Table kLower = MakeLower(kUpper);

unsigned char U8(char c) { return static_cast<unsigned char>(c); }

} // namespace

char AnsiUpperChar(char c) { return static_cast<char>(kUpper[U8(c)]); }
char AnsiLowerChar(char c) { return static_cast<char>(kLower[U8(c)]); }

std::string AnsiUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiUpperChar(c);
  return r;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiLowerChar(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int d = int(kUpper[U8(a[i])]) - int(kUpper[U8(b[i])]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int d = int(U8(a[i])) - int(U8(b[i]));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

} // namespace zv
