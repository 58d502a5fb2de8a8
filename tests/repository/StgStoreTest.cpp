// The store under the storage library, natively (with the sanitizers):
// key path joining, name lists, the case fold, and a store file's values,
// keys and refusals. The library's COM side is tested in Storage_win.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "StgStore.h"
#include "host/Paths.h"
#include "support/ScratchFolder.h"

using namespace zvstg;

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(StgPaths, JoinKeepsSegmentsLiterally) {
  struct {
    const char* Current;
    const char* Key;
    const char* Path;
  } const cases[] = {
      {"\\", "", "\\"},          {"\\", "\\", "\\"},        {"\\A", "B", "\\A\\B"},
      {"\\A\\", "B", "\\A\\B"},  {"\\A", "\\C", "\\C"},     {"\\A", "B\\", "\\A\\B"},
      {"\\A", "..", "\\A\\.."},  {"\\A", "\\A\\\\B", "\\A\\\\B"}, {"", "B", "\\B"},
      {"\\A", "B\\\\", "\\A\\B\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(StgJoinPath(c.Current, c.Key), c.Path) << c.Current << " + " << c.Key;
}

TEST(StgPaths, NameListsAndFold) {
  EXPECT_EQ(StgSplitNames("A;B;"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(StgSplitNames("TimeStamp"), (std::vector<std::string>{"TimeStamp"}));
  EXPECT_EQ(StgSplitNames("A;;B"), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_TRUE(StgSplitNames("").empty());
  // The store's texts are UTF-8 (narrow literals here are code page 1250).
  EXPECT_EQ(StgFold(U8(u8"\\alpha\\Čtvrtý žluťoučký")), U8(u8"\\ALPHA\\ČTVRTÝ ŽLUŤOUČKÝ"));
  EXPECT_EQ(StgFold(U8(u8"\u00FF \u0142 \u0131")), U8(u8"\u0178 \u0141 \u0131")); // ÿ ł dotless i
  EXPECT_EQ(StgFold(std::string("\xC3\x28\xFF", 3)), std::string("\xC3\x28\xFF", 3)) << "stray bytes stay";
}

class StgStoreFile : public ::testing::Test {
protected:
  StgStoreFile() : FDir("stgcore") {}
  std::string File(const char* name) const { return zv::ZvToSystemPath(FDir / name); }
  zv::test::ScratchFolder FDir;
};

TEST_F(StgStoreFile, ValuesKeepTheirKindAcrossReopening) {
  const std::vector<std::string> names{"S", "I", "B", "F", "C", "D", "X", "N"};
  const std::vector<TStgSlot> values{
      TStgValue{TStgKind::String, 0, 0, "text"},        TStgValue{TStgKind::Integer, -7, 0, ""},
      TStgValue{TStgKind::Boolean, 1, 0, ""},           TStgValue{TStgKind::Float, 0, 2.5, ""},
      TStgValue{TStgKind::Currency, 123456789, 0, ""},  TStgValue{TStgKind::DateTime, 0, 36526.5, ""},
      TStgValue{TStgKind::Binary, 0, 0, std::string("\0\1\2", 3)}, TStgValue{TStgKind::Unknown, 0, 0, ""},
  };
  {
    TStgStore s;
    s.Open(File("a.zvdb"));
    ASSERT_TRUE(s.WriteValues(2, "\\K", true, names, values));
    ASSERT_FALSE(s.WriteValues(2, "\\Missing", false, names, values));
  }
  TStgStore s;
  s.Open(File("a.zvdb"));
  std::vector<TStgSlot> read;
  ASSERT_TRUE(s.ReadValues(2, "\\k", false, names, read));
  EXPECT_EQ(read, values);
  ASSERT_FALSE(s.ReadValues(0, "\\K", false, names, read)) << "another root";
  EXPECT_EQ(*s.KeyNames(2, "\\"), std::vector<std::string>{"K"});
  EXPECT_EQ(s.ValueNames(2, "\\K")->size(), names.size());
}

TEST_F(StgStoreFile, RefusesFilesThatAreNotStores) {
  const std::string text = File("text.zvdb");
  std::ofstream(text, std::ios::binary) << "not a database at all, just some text that is long enough";
  TStgStore s;
  try {
    s.Open(text);
    FAIL() << "opened";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::NotStore);
    EXPECT_NE(std::string(e.what()).find("not a storage file"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(s.IsOpen());
  std::ifstream in(text, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "not a database at all, just some text that is long enough");
  EXPECT_THROW(s.KeyExists(0, "\\"), EStgError);
}

} // namespace
