// File-name masks: wildcards, sets and letter case.
#include <gtest/gtest.h>

#include "rtl/Masks.h"

namespace zv {
namespace {

TEST(Masks, MatchWholeNamesIgnoringCase) {
  // A mask must cover the whole name and ignores letter case, Czech letters included; * may match
  // nothing, ? needs exactly one character, and [a-c] or [!a-c] tests one character.
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"x.dat", "*.DAT", true},     {"x.dat.bak", "*.dat", false}, {"x.dat", "*", true},
      {"", "*", true},              {"", "?", false},              {"abc", "a?c", true},
      {"ac", "a?c", false},         {"abcabd", "*ab?", true},      {"aaa", "*a*a*a*", true},
      {"aa", "*a*a*a*", false},     {"b.txt", "[a-c].txt", true},  {"d.txt", "[a-c].txt", false},
      {"d.txt", "[!a-c].txt", true}, {"a.txt", "[a.txt", false},    {"ŽLUŤ.TXT", "žluť.*", true},
      {"readme", "*.*", false},
  };
  // *.* needs a dot, and the mask with an unclosed [ does not match a.txt.
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

} // namespace
} // namespace zv
