// The INI reader: line ends, byte-order mark, blanks, duplicates, case and
// integer values, on text in memory and on a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "rtl/IniFile.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

TEST(IniFile, ReadsTheSameValuesWhateverTheLayout) {
  // Every layout encodes the same two sections and values, so each case must pass the same checks.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR-LF", "[Client]\r\nLocal=0\r\nServerName=srv\r\n[Server]\r\nPort=9000\r\n"},
      {"LF", "[Client]\nLocal=0\nServerName=srv\n[Server]\nPort=9000\n"},
      {"CR", "[Client]\rLocal=0\rServerName=srv\r[Server]\rPort=9000"},
      {"byte-order mark", "\xEF\xBB\xBF[Client]\nLocal=0\nServerName=srv\n[Server]\nPort=9000\n"},
      {"blanks", "  [ client ]  \n Local  =  0 \n\tServerName\t=\tsrv\t\n[SERVER]\nport = 9000"},
      {"duplicates", "[Client]\nLocal=0\nLOCAL=1\nServerName=srv\n[Server]\nPort=9000\n"
                     "[client]\nServerName=other\nExtra=1\n[Server]\nPort=1\n"},
      {"comments and junk", "junk before\n[Client]\n;Local=1\nLocal=0\nno equals sign\n"
                            "ServerName=\"srv\"\n[Server]\nPort=9000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TIniFile ini = TIniFile::FromText(c.text);
    // Section and key names match regardless of letter case.
    EXPECT_TRUE(ini.SectionExists("CLIENT"));
    EXPECT_TRUE(ini.SectionExists("server"));
    // There are two sections even in the duplicates case, so a repeated header such as [client]
    // does not start another section.
    EXPECT_EQ(ini.ReadSections().size(), 2u);
    EXPECT_FALSE(ini.ReadBool("Client", "Local", true));
    // The first value of a repeated key wins, so Local stays 0 and ServerName stays srv; the
    // quotes around "srv" in the junk case are removed.
    EXPECT_EQ(ini.ReadString("client", "servername", "x"), "srv");
    EXPECT_EQ(ini.ReadInteger("Server", "Port", 8090), 9000);
    EXPECT_EQ(ini.ReadString("Server", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nowhere", "Port", "def"), "def");
  }
}

TEST(IniFile, IntegersFallBackToTheDefault) {
  const TIniFile ini = TIniFile::FromText(
      "[S]\na=12\nb=-7\nc=abc\nd=\ne=99999999999\nf=0x10\ng=12x\nh= +3 \n");
  const struct {
    const char* key;
    int expected;
  } cases[] = {{"a", 12}, {"b", -7}, {"c", 5}, {"d", 5}, {"e", 5},
               {"f", 16}, {"g", 5},  {"h", 3}, {"missing", 5}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("S", c.key, 5), c.expected) << c.key;
  // The non-zero -7 counts as true, and the non-numeric c gives the default.
  EXPECT_FALSE(ini.ReadBool("S", "c", false));
  EXPECT_TRUE(ini.ReadBool("S", "b", false));
}

// The edges of the 32-bit range in both notations; "-0x80000000" once
// negated the smallest integer as a signed value (undefined behaviour that
// UBSan reports in the native tree).
TEST(IniFile, IntegerTextAtTheEdgesOfTheRange) {
  // Hex text is read as 32 unsigned bits and reinterpreted, so 0x80000000 is INT32_MIN and
  // 0xFFFFFFFF is -1. A leading minus negates that result, giving 1 for -0xFFFFFFFF. Decimal text
  // must fit the signed range, and $ marks hex just like 0x.
  const struct {
    const char* text;
    std::optional<std::int32_t> expected;
  } cases[] = {{"2147483647", 2147483647},     {"2147483648", std::nullopt},
               {"-2147483648", INT32_MIN},     {"-2147483649", std::nullopt},
               {"0x7FFFFFFF", 2147483647},     {"0x80000000", INT32_MIN},
               {"-0x80000000", INT32_MIN},     {"-0x7FFFFFFF", -2147483647},
               {"0xFFFFFFFF", -1},             {"-0xFFFFFFFF", 1},
               {"$FFFFFFFF", -1},              {"-$80000000", INT32_MIN},
               {"0x100000000", std::nullopt},  {"-0x", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ZvTryStrToInt(c.text), c.expected) << c.text;
}

TEST(IniFile, ReadsAFileAndTreatsAMissingOneAsEmpty) {
  test::ScratchFolder folder("ini");
  // The byte-order mark, the CR-LF ends and the blanks around V are all dropped.
  const TIniFile ini(folder.File("A.INI", "\xEF\xBB\xBF[A]\r\nK = V \r\n"));
  EXPECT_EQ(ini.ReadString("a", "k", ""), "V");
  const TIniFile none(folder / "MISSING.INI");
  EXPECT_TRUE(none.ReadSections().empty());
  EXPECT_EQ(none.ReadInteger("A", "K", 4), 4);
}

} // namespace
} // namespace zv
