// IsIBInstalled against the registry of the test prefix: each case writes
// the two InterBase keys under HKEY_LOCAL_MACHINE, points PATH and the
// current folder at scratch folders, and reads the code.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Registry.h"
#include "setup/InterBaseKeys.h"
#include "setup/uIBUtils.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

using testing_keys::kBorlandVersionKey;
using testing_keys::kCorpVersionKey;

// A key to create: absent, present without "Version", or with a text value.
struct Key {
  // When present is false the key is not written. A present key with no version is created without
  // a Version value.
  bool present = false;
  std::optional<std::string> version;
};
const Key kAbsent{};
const Key kNoValue{true, std::nullopt};
Key Version(std::string v) { return Key{true, std::move(v)}; }

// Where the library file is placed for a case.
enum class Gds { Nowhere, OnPath, InCurrentFolder };

class IBCheckTest : public ::testing::Test {
protected:
  // Starts from no keys, saves PATH and the current folder, and makes fresh scratch folders. PATH
  // becomes a missing folder, an empty entry and an empty folder, so the search passes each of
  // them without finding the library.
  void SetUp() override {
    RemoveKeys();
    char buf[MAX_PATH];
    GetEnvironmentVariableA("PATH", buf, MAX_PATH);
    FSavedPath = buf;
    FSavedCwd = fs::current_path();
    FRoot = fs::temp_directory_path() / "zv-ibcheck";
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "cwd");
    fs::create_directories(FRoot / "bin");
    fs::create_directories(FRoot / "empty");
    fs::current_path(FRoot / "cwd");
    SetPath((FRoot / "missing").string() + ";;" + (FRoot / "empty").string());
  }
  // Puts the current folder back before removing the scratch tree, because the tree holds that
  // folder.
  void TearDown() override {
    fs::current_path(FSavedCwd);
    SetEnvironmentVariableA("PATH", FSavedPath.c_str());
    fs::remove_all(FRoot);
    RemoveKeys();
  }

  static void RemoveKeys() { testing_keys::RemoveInterBaseKeys(); }
  static void SetPath(const std::string& p) { SetEnvironmentVariableA("PATH", p.c_str()); }

  static void Write(const char* path, const Key& key) {
    if (!key.present) return;
    TRegistry reg;
    reg.SetRootKey(TRootKey::LocalMachine);
    // ASSERT inside a void helper only returns from Write. The calling test goes on.
    ASSERT_TRUE(reg.OpenKey(path, /*canCreate=*/true)) << path;
    if (key.version) reg.WriteString("Version", *key.version);
  }

  void PlaceGds(Gds where) {
    if (where == Gds::Nowhere) return;
    // OnPath puts the file in bin and rewrites PATH so bin comes after the empty folder.
    // InCurrentFolder puts it in cwd and leaves PATH alone.
    const fs::path dir = where == Gds::OnPath ? FRoot / "bin" : FRoot / "cwd";
    std::ofstream(dir / "gds32.dll") << "MZ";
    if (where == Gds::OnPath)
      SetPath((FRoot / "empty").string() + ";" + (FRoot / "bin").string());
  }

  // Built before SetUp and held until the fixture is destroyed, so every key write in the test
  // happens under the lock.
  testing_keys::TInterBaseKeysLock FKeysLock;
  fs::path FRoot;
  fs::path FSavedCwd;
  std::string FSavedPath;
};

struct Case {
  const char* name;
  Key borland;
  Key corp;
  Gds gds;
  int expected;
};

// The codes: 0 when the fifth character is a digit of 6 or more, or when the text holds the word
// tested without regard to case. 1 for an older or shorter text. 2 when nothing is found, 3 when
// only the library is found. When the first key exists, it alone is read.
TEST_F(IBCheckTest, CodesForRegistryAndSearchPath) {
  const Case cases[] = {
      {"nothing anywhere", kAbsent, kAbsent, Gds::Nowhere, 2},
      {"library on PATH", kAbsent, kAbsent, Gds::OnPath, 3},
      {"library in current folder only", kAbsent, kAbsent, Gds::InCurrentFolder, 3},
      {"key without value", kNoValue, kAbsent, Gds::Nowhere, 2},
      {"version 6", Version("WI-V6.0.1.6"), kAbsent, Gds::Nowhere, 0},
      {"version 5", Version("WI-V5.6.0.29"), kAbsent, Gds::Nowhere, 1},
      {"version 6.5", Version("WI-V6.5"), kAbsent, Gds::Nowhere, 0},
      {"later digit", Version("WI-V7.1"), kAbsent, Gds::Nowhere, 0},
      {"Firebird, any case", Version("WI-V1.5 fIrEbIrD"), kAbsent, Gds::Nowhere, 0},
      {"Firebird beats digits", Version("WI-V5.0 Firebird"), kAbsent, Gds::Nowhere, 0},
      {"four characters", Version("WI-V"), kAbsent, Gds::Nowhere, 1},
      {"three characters", Version("WI-"), kAbsent, Gds::Nowhere, 1},
      {"empty text", Version(""), kAbsent, Gds::Nowhere, 1},
      {"old server, library ignored", Version("WI-V5.6"), kAbsent, Gds::OnPath, 1},
      {"second key alone", kAbsent, Version("WI-V6.0"), Gds::Nowhere, 0},
      {"second key, old", kAbsent, Version("WI-V4.2"), Gds::Nowhere, 1},
      {"both keys: first has no value", kNoValue, Version("WI-V6.0"), Gds::Nowhere, 2},
      {"both keys: first has no value, library", kNoValue, Version("WI-V6.0"), Gds::OnPath, 3},
      {"both keys: first read", Version("WI-V5.6"), Version("WI-V6.0"), Gds::Nowhere, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture runs SetUp once per TEST_F, so each row resets keys, folders and PATH by hand.
    TearDown();
    SetUp();
    Write(kBorlandVersionKey, c.borland);
    Write(kCorpVersionKey, c.corp);
    PlaceGds(c.gds);
    EXPECT_EQ(IsIBInstalled(), c.expected);
  }
}

// PATH entries are folder names as written; quotes are not removed.
TEST_F(IBCheckTest, SearchPathTakesEachEntryAsWritten) {
  PlaceGds(Gds::OnPath);
  const std::string bin = (FRoot / "bin").string();
  // The path text is passed in directly. A trailing backslash and empty entries still match, while
  // a quoted entry is taken with its quotes and does not match.
  const std::pair<std::string, bool> cases[] = {
      {bin, true},
      {bin + "\\", true},
      {";;" + bin + ";", true},
      {"\"" + bin + "\"", false},
      {(FRoot / "empty").string() + ";\"" + bin + "\"", false},
      {"", false},
  };
  for (const auto& [path, found] : cases)
    EXPECT_EQ(IBFileOnSearchPath("GDS32.DLL", path), found) << path;
}

TEST_F(IBCheckTest, MissingPathVariableIsNotAnError) {
  // With PATH removed, the current folder is still searched: 2 without the library, 3 with it.
  SetEnvironmentVariableA("PATH", nullptr);
  EXPECT_EQ(IsIBInstalled(), 2);
  PlaceGds(Gds::InCurrentFolder);
  SetEnvironmentVariableA("PATH", nullptr);
  EXPECT_EQ(IsIBInstalled(), 3);
}

TEST_F(IBCheckTest, NonTextVersionRaisesRegistryError) {
  // A Version stored as a number raises ERegistryException with the value name in the text.
  ASSERT_TRUE(testing_keys::PutNonTextBorlandVersion());
  try {
    IsIBInstalled();
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'Version'");
  }
  // The key was closed on the way out: it can be deleted at once.
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Borland\\InterBase"), ERROR_SUCCESS);
}

} // namespace
} // namespace zv
