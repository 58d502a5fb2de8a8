// The message catalogue that ships beside the programs (lib/diag/Error.TXT,
// copied into every tree's bin/ and onto the installation medium): every
// number the framework raises has a text, the templates take their argument,
// and developer details stay hidden from normal users. The same cases pass on
// Linux and under Wine. The numbers are read from the library's sources, so
// that a number raised anywhere without a text here fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "diag/ErrorFixture.h"
#include "diag/ProgramFile.h"
#include "diag/uError.h"

namespace zv {
namespace {

class ShippedCatalogue : public test::ErrorCatalogueTest {
protected:
  void SetUp() override {
    ErrorCatalogueTest::SetUp();
    // The look-up finds the catalogue beside the running test program.
    FSource.Program = ZvProgramFileName();
  }
};

struct Raised {
  int number;
  const char* arg;  // the formatted argument; nullptr: none
  bool argInDetail; // the argument shows only in the developer details
};

// Every number the framework raises, with the argument its raising site
// passes.
const Raised kRaised[] = {
    {0, nullptr, false}, // ZvOleCheck
    {9, nullptr, false},
    {1300, nullptr, false},
    {1301, nullptr, false},
    {1302, nullptr, false},
    {1701, "KNIHOVNA.DLL", false},
    {1702, nullptr, false},
    {1703, nullptr, false},
    {1704, "0JMGVOVBDBCL3IVB00KEZYD5AW", false},
    {1705, "0JMGVOVBDBCL3IVB00KEZYD5AW", false},
    {1707, nullptr, false},
    {1708, nullptr, false},
    {1709, nullptr, false},
    {1710, nullptr, false},
    {1711, "C:\\PROG\\ZvProv10.exe", false},
    {1712, "C:\\PROG\\ZvProv10.exe", false},
    {1750, nullptr, false},
    {1751, nullptr, false},
    {1752, nullptr, false},
    {1801, nullptr, false},
    {1802, nullptr, false},
    {1803, nullptr, false},
    {1804, nullptr, false},
    {7700, "C:\\MEDIA\\A.TXT", false},
    {7701, "B.TXT", false},
    {7702, nullptr, false},
    {7703, nullptr, false},
    {7704, nullptr, false},
    {7705, "C:\\OUT\\SUB", false},
    {7706, "A_NAME_LONGER_THAN_FIFTY.TXT", false},
    {7708, "A.TXT", false},
    {7710, "..\\X.TXT", false},
    {7711, "604/3", true},
    {7712, "1208", true},
    {7713, "HHUPD.EXE", false},
    {7714, "BIG.DAT", false},
    {7715, "SUB\\CON.TXT", false},
    {7716, "604", true},
    {10001, nullptr, false},
    {10002, nullptr, false},
};

ZvError Make(const Raised& r) {
  return r.arg ? ZvError(r.number, 2, {std::string(r.arg)}) : ZvError(r.number, 2);
}

TEST_F(ShippedCatalogue, EveryRaisedNumberHasATextWithItsArgument) {
  for (bool developer : {false, true}) {
    if (developer) FSource.Development = "1";
    for (const Raised& r : kRaised) {
      const std::string m = Make(r).Message();
      const std::string head = "(" + std::to_string(r.number) + ") ";
      SCOPED_TRACE(m);
      EXPECT_EQ(m.substr(0, head.size()), head);
      EXPECT_GT(m.size(), head.size() + 10);
      EXPECT_EQ(m.find("BEZ POPISU"), std::string::npos);
      EXPECT_EQ(m.find('%'), std::string::npos); // every template was filled
      if (!developer) {
        EXPECT_EQ(m.find_first_of("[]"), std::string::npos);
      }
      if (r.arg && (developer || !r.argInDetail)) {
        EXPECT_NE(m.find(r.arg), std::string::npos);
      }
    }
  }
}

// The folder of the project's sources, as this build of the tests sees it
// (under Wine the Linux root is drive Z:).
std::string SourceDir() {
#ifdef _WIN32
  return std::string("Z:") + ZV_SOURCE_DIR;
#else
  return ZV_SOURCE_DIR;
#endif
}

// The decimal number at Pos in Text after any blanks; -1 when there is none.
int NumberAt(const std::string& text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  int n = -1;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    n = (n < 0 ? 0 : n * 10) + (text[pos] - '0');
  return n;
}

// The error numbers that the sources of the library and the launcher raise:
// literal numbers given to ZvError and its Create functions, the named error
// numbers (kErr... and ZvErr... constants), and 0 for ZvOleCheck.
std::set<int> NumbersRaisedInTheSources() {
  std::set<int> numbers;
  auto add = [&](int n) {
    if (n >= 0) numbers.insert(n);
  };
  for (const char* folder : {"lib", "setup"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(SourceDir() + "/" + folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (const char* call : {"ZvError(", "ZvError::Create(", "ZvError::CreateFmt("})
        for (std::size_t at = source.find(call); at != std::string::npos;
             at = source.find(call, at + 1))
          add(NumberAt(source, at + std::strlen(call)));
      // "kErrName = N" and "ZvErrName = N"
      for (const char* prefix : {"kErr", "ZvErr"})
        for (std::size_t at = source.find(prefix); at != std::string::npos;
             at = source.find(prefix, at + 1)) {
          if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
            continue;
          std::size_t end = at;
          while (end < source.size() &&
                 (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
            ++end;
          while (end < source.size() && source[end] == ' ') ++end;
          if (end < source.size() && source[end] == '=' && source.compare(end, 2, "==") != 0)
            add(NumberAt(source, end + 1));
        }
      if (source.find("ZvOleCheck(") != std::string::npos) numbers.insert(0);
    }
  }
  return numbers;
}

TEST_F(ShippedCatalogue, TheTableHoldsEveryNumberTheSourcesRaise) {
  const std::set<int> raised = NumbersRaisedInTheSources();
  ASSERT_GT(raised.size(), 20u) << "sources not found in " << SourceDir();
  std::set<int> listed;
  for (const Raised& r : kRaised) listed.insert(r.number);
  for (int n : raised) EXPECT_TRUE(listed.count(n)) << n << " is raised but not in kRaised";
  for (int n : listed) EXPECT_TRUE(raised.count(n)) << n << " is in kRaised but raised nowhere";
}

// The catalogue holds CP1250 bytes, as the launcher's error box converts
// them; this is the text the end-to-end test of a damaged archive expects.
TEST_F(ShippedCatalogue, TextsAreCentralEuropeanBytes) {
  EXPECT_EQ(ZvError(7713, 1, {std::string("HHUPD.EXE")}).Message(),
            "(7713) Archiv je poškozen: data souboru \"HHUPD.EXE\" leží mimo archiv.");
  EXPECT_EQ(std::string("š"), "\x9A"); // this file's literals are CP1250 too
}

} // namespace
} // namespace zv
