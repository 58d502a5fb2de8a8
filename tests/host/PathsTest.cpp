// Folder-name rules, full-path resolution, folder creation and temporary
// files; the same cases pass on Linux and under Wine.
#include <gtest/gtest.h>

#include <string>

#include "host/Paths.h"
#include "rtl/AnsiStrings.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

// An input text and what a one-argument folder-name function must return for it.
struct TextCase {
  const char* in;
  const char* out;
};

// ZvAddPathDelimiter and ZvAddSlash must agree on every case. A backslash is appended only when
// the text does not already end with one, so "a\\\\" keeps both of its backslashes and an empty
// text becomes a lone backslash. ZvDelPathDelimiter removes exactly one trailing backslash, so
// "a\\\\" loses only the last.
TEST(FolderNames, AddAndDelPathDelimiter) {
  const TextCase add[] = {
      {"", "\\"}, {"C:", "C:\\"}, {"C:\\", "C:\\"}, {"a\\\\", "a\\\\"}, {"dir", "dir\\"}};
  for (const auto& c : add) {
    EXPECT_EQ(ZvAddPathDelimiter(c.in), c.out) << c.in;
    EXPECT_EQ(ZvAddSlash(c.in), c.out) << c.in;
  }
  const TextCase del[] = {{"", ""}, {"\\", ""}, {"C:\\", "C:"}, {"a\\\\", "a\\"}, {"abc", "abc"}};
  for (const auto& c : del)
    EXPECT_EQ(ZvDelPathDelimiter(c.in), c.out) << c.in;
}

// Blanks, tabs, line breaks and other control bytes such as \x01 are trimmed from both ends, while
// inner blanks stay. A text that trims to nothing stays empty and gets no delimiter.
TEST(FolderNames, CorrectPathTrimsBlanksAndControlsThenAddsDelimiter) {
  const TextCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\r\n \x01", ""},
      {" C:\\Temp ", "C:\\Temp\\"},
      {"\tC:\\Temp\\\r\n", "C:\\Temp\\"},
      {"a b", "a b\\"}, // inner blanks stay
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZvCorrectPath(c.in), c.out) << '"' << c.in << '"';
}

// A colon also ends the folder part, so "C:b.txt" gives "C:". Only the last backslash counts, so
// "\\\\srv\\share" gives "\\\\srv\\".
TEST(FolderNames, ExtractFilePathEndsAtLastBackslashOrColon) {
  const TextCase cases[] = {{"C:\\a\\b.txt", "C:\\a\\"}, {"C:b.txt", "C:"}, {"b.txt", ""},
                            {"\\\\srv\\share", "\\\\srv\\"}, {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(ZvExtractFilePath(c.in), c.out) << c.in;
}

struct FullPathCase {
  const char* name;
  const char* base;
  const char* expected;
};

// A name with a drive or a share is absolute, and the base is ignored. A leading backslash roots
// the name at the base's drive, or at the base's \\srv\share however deep the base goes. ".."
// climbs but never above the root, so three levels up from C:\Base still give C:\x.txt. Doubled
// backslashes collapse. An empty name gives the base with a delimiter, and two empty texts give an
// empty text.
TEST(FullPath, ResolvesAgainstBaseWithDriveRootedAndShareRules) {
  const FullPathCase cases[] = {
      {"D:\\x.txt", "C:\\Base", "D:\\x.txt"},
      {"\\\\srv\\share\\x.txt", "C:\\Base", "\\\\srv\\share\\x.txt"},
      {"sub\\x.txt", "C:\\Base", "C:\\Base\\sub\\x.txt"},
      {"sub\\x.txt", "C:\\Base\\", "C:\\Base\\sub\\x.txt"},
      {"x.txt", "C:", "C:\\x.txt"},
      {"\\x.txt", "C:\\Base", "C:\\x.txt"},
      {"\\x.txt", "\\\\srv\\share\\dir\\deeper", "\\\\srv\\share\\x.txt"},
      {"\\x.txt", "\\\\srv\\share", "\\\\srv\\share\\x.txt"},
      {"\\x.txt", "\\\\srv\\share\\", "\\\\srv\\share\\x.txt"},
      {"..\\x.txt", "C:\\Base\\dir", "C:\\Base\\x.txt"},
      {".\\a\\\\b\\..\\x.txt", "C:\\Base", "C:\\Base\\a\\x.txt"},
      {"..\\..\\..\\x.txt", "C:\\Base", "C:\\x.txt"},
      {"C:\\a\\\\b", "", "C:\\a\\b"},
      {"C:\\a\\b\\", "", "C:\\a\\b\\"},
      {"", "C:\\Base", "C:\\Base\\"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZvGetFullPath(c.name, c.base), c.expected) << c.name << " | " << c.base;
}

// With an empty base the current folder is the base. The ".." is resolved after joining, so
// "sub\\..\\x.txt" ends up as cwd\x.txt.
TEST(FullPath, EmptyBaseExpandsAgainstCurrentFolder) {
  const std::string cwd = ZvGetCurrentDir();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(ZvGetFullPath("x.txt", ""), ZvAddPathDelimiter(cwd) + "x.txt");
  EXPECT_EQ(ZvGetFullPath("sub\\..\\x.txt", ""), ZvAddPathDelimiter(cwd) + "x.txt");
}

// Each test gets a scratch folder of its own.
class FileSystemTest : public ::testing::Test {
protected:
  test::ScratchFolder FScratch{"paths"};
};

// The loop tries the path with no trailing backslash, with one and with two. Each pass makes a new
// base, so the three levels are missing again. A second call on a folder that now exists must also
// return true.
TEST_F(FileSystemTest, CreateDirMakesMissingLevels) {
  // The scratch folder exists; the three levels below it do not.
  for (const char* tail : {"", "\\", "\\\\"}) {
    const test::ScratchFolder base{"mk"};
    const std::string dir = base / "a\\b\\c" + tail;
    EXPECT_TRUE(ZvCreateDir(dir)) << dir;
    EXPECT_TRUE(ZvDirectoryExists(base / "a\\b\\c")) << dir;
    EXPECT_TRUE(ZvCreateDir(dir)) << "existing folder counts as created";
  }
}

// An empty text, a bare drive, a drive root and a lone backslash need nothing created, and each
// reports success.
TEST_F(FileSystemTest, CreateDirTrivialCasesAreTrue) {
  for (const char* dir : {"", "C:", "C:\\", "\\"})
    EXPECT_TRUE(ZvCreateDir(dir)) << dir;
}

// A plain file in the way makes creation fail both one and two levels below it, and the file
// itself survives.
TEST_F(FileSystemTest, CreateDirBelowAFileFails) {
  const std::string file = FScratch.File("plain.txt");
  EXPECT_FALSE(ZvCreateDir(file + "\\sub"));
  EXPECT_FALSE(ZvCreateDir(file + "\\sub\\deeper"));
  EXPECT_TRUE(ZvFileExists(file));
  EXPECT_FALSE(ZvDirectoryExists(file + "\\sub"));
}

TEST_F(FileSystemTest, ExistenceTellsFilesFromFolders) {
  const std::string file = FScratch.File("f.txt");
  const std::string dir = FScratch.Folder("d");
  EXPECT_TRUE(ZvFileExists(file));
  EXPECT_FALSE(ZvDirectoryExists(file));
  EXPECT_TRUE(ZvDirectoryExists(dir));
  EXPECT_TRUE(ZvDirectoryExists(dir + "\\"));
  EXPECT_FALSE(ZvFileExists(dir));
  // A missing name and the empty text are neither a file nor a folder.
  for (const std::string& missing : {FScratch / "none", std::string()}) {
    EXPECT_FALSE(ZvFileExists(missing)) << missing;
    EXPECT_FALSE(ZvDirectoryExists(missing)) << missing;
  }
}

TEST_F(FileSystemTest, TempDirExistsAndEndsWithBackslash) {
  const std::string dir = ZvGetTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  EXPECT_TRUE(ZvDirectoryExists(dir));
}

// Checks that full lies directly under dir, with a delimiter added to dir. The file name must
// start with "~ZV" and end with ".TMP" in any letter case. The size must exceed 7, the length of
// "~ZV" plus ".TMP", so at least one character lies between them.
bool iLooksLikeTempName(const std::string& full, const std::string& dir) {
  const std::string name = full.substr(full.find_last_of('\\') + 1);
  return full.rfind(ZvAddPathDelimiter(dir), 0) == 0 && name.rfind("~ZV", 0) == 0 &&
         name.size() > 7 && AnsiSameText(name.substr(name.size() - 4), ".TMP");
}

// The first pair lives in the shared temporary folder, so it is removed through its system path.
// The second pair stays in the scratch folder. Its folder is given both with and without a
// trailing backslash, and both calls must succeed.
TEST_F(FileSystemTest, TempFilesInARowAreNewAndDistinct) {
  std::string a, b;
  ASSERT_TRUE(ZvCreateTempFile(a));
  ASSERT_TRUE(ZvCreateTempFile(b));
  EXPECT_NE(a, b);
  for (const auto& n : {a, b}) {
    EXPECT_TRUE(ZvFileExists(n)) << n;
    EXPECT_TRUE(iLooksLikeTempName(n, ZvGetTempDir())) << n;
    std::remove(ZvToSystemPath(n).c_str());
  }

  std::string c, d;
  ASSERT_TRUE(ZvCreateTempFileEx(FScratch.Path(), c));
  ASSERT_TRUE(ZvCreateTempFileEx(FScratch.Path() + "\\", d));
  EXPECT_NE(c, d);
  EXPECT_TRUE(iLooksLikeTempName(c, FScratch.Path())) << c;
  EXPECT_TRUE(iLooksLikeTempName(d, FScratch.Path())) << d;
  EXPECT_TRUE(ZvFileExists(c) && ZvFileExists(d));
}

// On failure the out parameter keeps its old value.
TEST_F(FileSystemTest, FailedTempFileLeavesNameUnchanged) {
  std::string name = "unchanged";
  EXPECT_FALSE(ZvCreateTempFileEx(FScratch / "missing\\folder", name));
  EXPECT_EQ(name, "unchanged");
}

// The current folder belongs to the whole process, so the test puts the caller's folder back and
// checks it. After the change, the relative name "here.txt" is found. Changing to a missing folder
// must report failure.
TEST_F(FileSystemTest, CurrentFolderChangesAndFailsOnMissingFolder) {
  const std::string before = ZvGetCurrentDir();
  ASSERT_TRUE(ZvSetCurrentDir(FScratch.Path()));
  FScratch.File("here.txt");
  EXPECT_TRUE(ZvFileExists("here.txt"));
  EXPECT_FALSE(ZvSetCurrentDir(FScratch / "missing"));
  EXPECT_TRUE(ZvSetCurrentDir(before));
  EXPECT_EQ(ZvGetCurrentDir(), before);
}

} // namespace
} // namespace zv
