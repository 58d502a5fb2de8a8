// The store under the storage library, natively (with the sanitizers):
// key path joining, name lists, the case fold, and a store file's values,
// keys and refusals. The library's COM side is tested in Storage_win.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "StgLockTable.h"
#include "StgStore.h"
#include "host/Paths.h"
#include "support/ScratchFolder.h"

using namespace zvstg;

namespace {

// Reinterprets a UTF-8 literal's char8_t bytes as char, so the bytes reach the store unchanged.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// An absolute key replaces the current path, and one trailing backslash is dropped. Doubled
// backslashes and ".." stay as segments: "\A" + "B\\" gives "\A\B\", where one backslash is
// trimmed and the other becomes an empty last segment.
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
  // Each case names both inputs, so the failing pair shows in the output.
  for (const auto& c : cases) EXPECT_EQ(StgJoinPath(c.Current, c.Key), c.Path) << c.Current << " + " << c.Key;
}

TEST(StgPaths, NameListsAndFold) {
  // A trailing ";" ends the list without adding an empty name, while an empty name between two
  // separators is kept.
  EXPECT_EQ(StgSplitNames("A;B;"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(StgSplitNames("TimeStamp"), (std::vector<std::string>{"TimeStamp"}));
  EXPECT_EQ(StgSplitNames("A;;B"), (std::vector<std::string>{"A", "", "B"}));
  // An empty list gives no names at all, not one empty name.
  EXPECT_TRUE(StgSplitNames("").empty());
  // The store's texts are UTF-8 (narrow literals here are code page 1250).
  EXPECT_EQ(StgFold(U8(u8"\\alpha\\Čtvrtý žluťoučký")), U8(u8"\\ALPHA\\ČTVRTÝ ŽLUŤOUČKÝ"));
  // Only letters with an uppercase partner change. The dotless i stays as it is, and ÿ goes to Ÿ
  // across a change in byte length.
  EXPECT_EQ(StgFold(U8(u8"\u00FF \u0142 \u0131")), U8(u8"\u0178 \u0141 \u0131")); // ÿ ł dotless i
  // 0xC3 followed by "(" is not a valid sequence, and 0xFF is never valid UTF-8, so the fold
  // passes these bytes through one by one.
  EXPECT_EQ(StgFold(std::string("\xC3\x28\xFF", 3)), std::string("\xC3\x28\xFF", 3)) << "stray bytes stay";
}

// Each test gets its own scratch folder "stgcore". File turns a name inside it into a system path.
class StgStoreFile : public ::testing::Test {
protected:
  StgStoreFile() : FDir("stgcore") {}
  std::string File(const char* name) const { return zv::ZvToSystemPath(FDir / name); }
  zv::test::ScratchFolder FDir;
};

TEST_F(StgStoreFile, ValuesKeepTheirKindAcrossReopening) {
  // Names and values pair by index, one per kind, including Unknown.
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
    // Root 2 with create set makes "\K". The next call has create cleared on a key that does not
    // exist, so it reports false instead of creating the key.
    ASSERT_TRUE(s.WriteValues(2, "\\K", true, names, values));
    ASSERT_FALSE(s.WriteValues(2, "\\Missing", false, names, values));
  }
  TStgStore s;
  s.Open(File("a.zvdb"));
  std::vector<TStgSlot> read;
  // "\k" finds the key written as "\K", because key paths compare folded.
  ASSERT_TRUE(s.ReadValues(2, "\\k", false, names, read));
  EXPECT_EQ(read, values);
  ASSERT_FALSE(s.ReadValues(0, "\\K", false, names, read)) << "another root";
  // The key keeps the case it was written with.
  EXPECT_EQ(*s.KeyNames(2, "\\"), std::vector<std::string>{"K"});
  EXPECT_EQ(s.ValueNames(2, "\\K")->size(), names.size());
}

TEST_F(StgStoreFile, RefusesFilesThatAreNotStores) {
  const std::string text = File("text.zvdb");
  // The text is long enough that a length check alone cannot be what refuses it.
  std::ofstream(text, std::ios::binary) << "not a database at all, just some text that is long enough";
  TStgStore s;
  try {
    s.Open(text);
    FAIL() << "opened";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::NotStore);
    EXPECT_NE(std::string(e.what()).find("not a storage file"), std::string::npos) << e.what();
  }
  // A refused Open leaves the object closed, and later calls on it throw.
  EXPECT_FALSE(s.IsOpen());
  std::ifstream in(text, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "not a database at all, just some text that is long enough");
  EXPECT_THROW(s.KeyExists(0, "\\"), EStgError);
}

// Writes enough values to give the file several pages, closes it (the WAL
// is folded into the file) and overwrites one page beyond the first with
// bytes that are no b-tree page: opening reads only the first page, the
// whole-file check finds the damage.
void MakeStoreWithDamagedPage(const std::string& file) {
  {
    TStgStore s;
    s.Open(file);
    std::vector<std::string> names;
    std::vector<TStgSlot> values;
    // 300 values of 60 bytes come to about 18,000 bytes, more than four 4096-byte pages.
    for (int i = 0; i < 300; ++i) {
      names.push_back("Name" + std::to_string(i));
      values.push_back(TStgValue{TStgKind::String, 0, 0, std::string(60, 'v')});
    }
    ASSERT_TRUE(s.WriteValues(1, "\\Many", true, names, values));
  }
  // Opening for both in and out writes in place without truncating the file.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(0, std::ios::end);
  // The file must reach past 16,384 bytes, so the page written at 12,288 lies fully inside it.
  ASSERT_GT(static_cast<long>(f.tellg()), 4 * 4096L);
  // Offset 3 × 4096 is the fourth page, so the first page that Open reads stays sound.
  f.seekp(3 * 4096);
  const std::string junk(4096, '\xA5');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST_F(StgStoreFile, WholeFileCheckRunsAtTheFirstOpenInAProcessAndOnRequest) {
  const std::string file = File("checked.zvdb");
  MakeStoreWithDamagedPage(file); // its first Open, before the damage, checked it
  TStgStore s;
  // This process already checked the file before the damage, so Open skips the whole-file read.
  ASSERT_NO_THROW(s.Open(file)) << "a file found sound is not read whole again in this process";
  try {
    // Check reads every page, so the overwritten fourth page is found here.
    s.Check();
    FAIL() << "the damage went unseen";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::NotStore) << e.what();
  }
  // A file this process meets first damaged is refused at Open.
  const std::string copy = File("copy.zvdb");
  {
    std::ifstream in(file, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
  TStgStore other;
  EXPECT_THROW(other.Open(copy), EStgError);
}

TEST_F(StgStoreFile, NumbersThatAreNotFiniteAreRefusedAndNothingIsWritten) {
  TStgStore s;
  s.Open(File("nan.zvdb"));
  // These are the good values that the refused writes below must leave in place.
  ASSERT_TRUE(s.WriteValues(1, "\\K", true, {"F", "D"},
                            {TStgValue{TStgKind::Float, 0, 1.5, ""}, TStgValue{TStgKind::DateTime, 0, 2.5, ""}}));
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (const double d : bad)
    for (const TStgKind kind : {TStgKind::Float, TStgKind::DateTime}) {
      try {
        // The first value is valid. The refusal must cover the whole write, so F keeps 1.5 and is
        // not set to 9.
        s.WriteValues(1, "\\K", true, {"F", "D"},
                      {TStgValue{TStgKind::Float, 0, 9, ""}, TStgValue{kind, 0, d, ""}});
        ADD_FAILURE() << d << " was stored";
      } catch (const EStgError& e) {
        EXPECT_EQ(e.Code, EStgError::Invalid);
        EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos) << e.what();
      }
    }
  std::vector<TStgSlot> read;
  ASSERT_TRUE(s.ReadValues(1, "\\K", false, {"F", "D"}, read));
  EXPECT_EQ(read[0]->Float, 1.5) << "nothing of a refused write is kept";
  EXPECT_EQ(read[1]->Float, 2.5);
}

// ---- the lock file's name table ------------------------------------------------

TEST(StgLockTable, RecordsGiveEachNameItsOwnSlotInFileOrder) {
  // The writer tracks only the slot count. Appended gives the appended record the next slot: 0, 1,
  // 2.
  TStgLockTable writer;
  std::string file;
  for (const char* name : {"00001\\A", "00001\\B", "00001\\A\\C"}) {
    const std::string r = TStgLockTable::Record(name);
    const std::uint32_t count = writer.Count();
    EXPECT_EQ(writer.Appended(name, r.size()), count) << "the next slot";
    file += r;
  }
  // "00001\A" is seven bytes long, so the prefix is 07 00 00 00.
  EXPECT_EQ(file.substr(0, 8), std::string("\x07\0\0\0" "0000", 8)) << "32-bit little-endian length, then the name";
  TStgLockTable reader;
  // Parse returns the number of records read. End is the byte offset just after the last whole
  // record.
  EXPECT_EQ(reader.Parse(file), 3u);
  EXPECT_EQ(reader.End(), file.size());
  std::uint32_t slot = 99;
  ASSERT_TRUE(reader.Find("00001\\B", slot));
  EXPECT_EQ(slot, 1u);
  EXPECT_FALSE(reader.Find("00001\\b", slot)) << "names come folded; the table compares bytes";
  // Read on from where it stopped: a later record gets the next slot.
  const std::string more = TStgLockTable::Record("X");
  // Parsing more bytes keeps counting on from the earlier state, so "X" gets slot 3 after 0, 1 and
  // 2.
  EXPECT_EQ(reader.Parse(more), 1u);
  ASSERT_TRUE(reader.Find("X", slot));
  EXPECT_EQ(slot, 3u);
  // Empty names and names over KStgMaxLockName bytes are refused when the record is made.
  EXPECT_THROW(TStgLockTable::Record(""), EStgError);
  EXPECT_THROW(TStgLockTable::Record(std::string(KStgMaxLockName + 1, 'x')), EStgError);
}

TEST(StgLockTable, ReadingStopsAtTheFirstRecordThatIsNotWhole) {
  const std::string good = TStgLockTable::Record("A") + TStgLockTable::Record("BB");
  // Every cut of the second record, and lengths that are no record.
  for (std::size_t cut = TStgLockTable::Record("A").size(); cut < good.size(); ++cut) {
    TStgLockTable t;
    EXPECT_EQ(t.Parse(std::string_view(good).substr(0, cut)), 1u) << cut;
    EXPECT_EQ(t.End(), 5u) << cut;
  }
  // Each bad tail has a length of zero, or one larger than the single byte that follows it.
  const std::string bad[] = {std::string("\0\0\0\0", 4), std::string("\x01\x00\x01\x00", 4) + "x",
                             std::string("\xFF\xFF\xFF\xFF", 4) + "x"};
  for (const auto& b : bad) {
    TStgLockTable t;
    EXPECT_EQ(t.Parse(TStgLockTable::Record("A") + b), 1u);
    EXPECT_EQ(t.End(), 5u);
    std::uint32_t slot = 0;
    // The whole record before the bad tail stays findable.
    EXPECT_TRUE(t.Find("A", slot));
  }
}

} // namespace
