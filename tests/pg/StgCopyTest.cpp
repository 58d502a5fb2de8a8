// Moving a repository between a SQLite store file and PostgreSQL and back
// (StgCopy.h, and the zvstgcopy program that lies beside the tests): the
// listings of the three stores are the same, line for line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "PgStore.h"
#include "StgCopy.h"
#include "StgStore.h"
#include "pg/PgTestDatabase.h"
#include "support/ScratchFolder.h"

using namespace zvstg;

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class StgCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FDb.SkipReason().empty()) GTEST_SKIP() << FDb.SkipReason();
  }
  std::string File(const char* name) const { return zv::ZvToSystemPath(FDir / name); }

  // A repository with a bit of everything: several roots, values of every
  // kind, values on a root, empty keys, names of mixed case and letters
  // beyond ASCII.
  void Fill(TStgStore& s) {
    const std::vector<std::string> names{"S", "I", "B", "F", "C", "D", "X", "N"};
    const std::vector<TStgSlot> values{
        TStgValue{TStgKind::String, 0, 0, U8(u8"Žluťoučký")}, TStgValue{TStgKind::Integer, -7, 0, ""},
        TStgValue{TStgKind::Boolean, 1, 0, ""},                TStgValue{TStgKind::Float, 0, 0.1, ""},
        TStgValue{TStgKind::Currency, INT64_MIN, 0, ""},       TStgValue{TStgKind::DateTime, 0, 36526.5, ""},
        TStgValue{TStgKind::Binary, 0, 0, std::string("\0\xFF", 2)}, TStgValue{TStgKind::Unknown, 0, 0, ""},
    };
    ASSERT_TRUE(s.WriteValues(0, "\\INSTALL", true, {"Path"}, {TStgValue{TStgKind::String, 0, 0, "C:\\T7"}}));
    ASSERT_TRUE(s.WriteValues(3, "\\M0PLSVM11XJ4TAKHBHYPOBOG04", true, names, values));
    ASSERT_TRUE(s.WriteValues(1, "\\", true, {"OnRoot"}, {TStgValue{TStgKind::Integer, 1, 0, ""}}));
    ASSERT_TRUE(s.OpenKey(1, U8(u8"\\Empty\\Deeper\\Čaj"), true));
    ASSERT_TRUE(s.WriteValues(255, "\\Last\\Key", true, {"mixedCase"}, {TStgValue{TStgKind::Float, 0, -0.5, ""}}));
  }

  zv::test::TPgTestDatabase FDb;
  zv::test::ScratchFolder FDir{"stgcopy"};
};

TEST_F(StgCopyTest, SqliteToPostgresAndBackKeepsEveryKeyAndValue) {
  TStgStore first;
  first.Open(File("first.zvdb"));
  Fill(first);
  TPgStore middle;
  middle.Open(FDb.ConnInfo());
  ASSERT_TRUE(StgIsEmpty(middle));
  StgCopyAll(first, middle);
  TStgStore last;
  last.Open(File("last.zvdb"));
  StgCopyAll(middle, last);

  const auto listing = StgListing(first);
  ASSERT_EQ(listing.size(), 22u) << "11 keys (four of them roots) and 11 values";
  EXPECT_EQ(StgListing(middle), listing);
  EXPECT_EQ(StgListing(last), listing);
  EXPECT_NE(std::find(listing.begin(), listing.end(), "1 \\ | OnRoot = integer 1"), listing.end());
  EXPECT_NE(std::find(listing.begin(), listing.end(), "3 \\M0PLSVM11XJ4TAKHBHYPOBOG04 | X = binary 00FF"),
            listing.end());
  EXPECT_FALSE(StgIsEmpty(middle));
}

// The program, as a site would run it: up to the database and back, a
// refusal to copy into a store that holds a repository, and usage errors.
TEST_F(StgCopyTest, TheProgramCopiesBothWaysIntoEmptyStoresOnly) {
  const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string tool = (bin / "zvstgcopy").string();
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  auto run = [&](const std::string& args, std::string* out = nullptr) {
    FILE* p = popen(("'" + tool + "' " + args + " 2>&1").c_str(), "r");
    std::string text;
    std::array<char, 512> buf;
    while (p && std::fgets(buf.data(), buf.size(), p)) text += buf.data();
    const int status = p ? pclose(p) : -1;
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    TStgStore first;
    first.Open(File("first.zvdb"));
    Fill(first);
  }
  const std::string pg = "--pg \"" + FDb.ConnInfo() + "\"";
  std::string out;
  ASSERT_EQ(run("--store " + File("first.zvdb") + " " + pg, &out), 0) << out;
  EXPECT_NE(out.find("keys copied"), std::string::npos) << out;
  ASSERT_EQ(run(pg + " --store " + File("last.zvdb"), &out), 0) << out;
  EXPECT_EQ(run(pg + " --store " + File("last.zvdb"), &out), 1) << "a target that holds a repository: " << out;
  EXPECT_NE(out.find("not empty"), std::string::npos) << out;

  std::string firstList, pgList, lastList;
  ASSERT_EQ(run("--list --store " + File("first.zvdb"), &firstList), 0);
  ASSERT_EQ(run("--list " + pg, &pgList), 0);
  ASSERT_EQ(run("--list --store " + File("last.zvdb"), &lastList), 0);
  EXPECT_NE(firstList.find("255 \\Last\\Key | mixedCase = float -0.5"), std::string::npos) << firstList;
  EXPECT_EQ(pgList, firstList);
  EXPECT_EQ(lastList, firstList);

  for (const std::string bad : {"", "--store a --store b", "--list", "--pg", "--bogus"})
    EXPECT_EQ(run(bad), 2) << bad;
  EXPECT_EQ(run("--pg \"host=/nonexistent-folder\" --store " + File("x.zvdb"), &out), 1) << out;
}

} // namespace
