// The system's CP1250 texts as UTF-8 for the tools' output: every byte maps
// to its character, three-byte forms included.
#include <gtest/gtest.h>

#include "host/ConsoleText.h"

namespace zv {
namespace {

TEST(ConsoleText, Utf8FromCp1250) {
  const struct {
    const char* cp1250;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"po\x9Akozen", "po\xC5\xA1kozen"},          // š
      {"\x8A\x8E\xE8\xF8", "\xC5\xA0\xC5\xBD\xC4\x8D\xC5\x99"}, // Š Ž č ř
      {"\x80", "\xE2\x82\xAC"},                     // the euro sign
      {"\x81\x98", "\xC2\x81\xC2\x98"},             // unassigned: the control character
      {"\xFF", "\xCB\x99"},                         // the dot above
  };
  for (const auto& c : cases) EXPECT_EQ(ZvUtf8FromCp1250(c.cp1250), c.utf8) << c.cp1250;
}

} // namespace
} // namespace zv
