// TZvFileSearch: name masks and the attribute filter, the same on Linux and
// under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/FileSearch.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

using ::testing::UnorderedElementsAreArray;

// Gathers every name that First and Next yield for a pattern and attribute mask, dropping "." and
// ".." so each case lists only what the test created.
std::vector<std::string> iSearch(const std::string& pattern, std::int32_t attr) {
  std::vector<std::string> names;
  TZvFileSearch s;
  TSearchRec rec;
  // Next continues the search that First began on the same TZvFileSearch, so both calls must use s
  // and rec.
  for (bool found = s.First(pattern, attr, rec); found; found = s.Next(rec))
    if (rec.Name != "." && rec.Name != "..")
      names.push_back(rec.Name);
  return names;
}

// The cases expect matching to ignore case ("A*" finds ab.TXT) and "*.*" to match noext, a name
// without a dot; faArchive without faDirectory leaves the folder out.
TEST(FileSearch, MasksAndAttributeFilter) {
  const test::ScratchFolder dir{"search"};
  dir.File("a.txt");
  dir.File("ab.TXT");
  dir.File("noext");
  dir.Folder("folder");
  const struct {
    const char* mask;
    std::int32_t attr;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.*", faAnyFile, {"a.txt", "ab.TXT", "noext", "folder"}},
      {"*", faAnyFile, {"a.txt", "ab.TXT", "noext", "folder"}},
      {"*.*", faArchive, {"a.txt", "ab.TXT", "noext"}}, // folders left out
      {"*.txt", faAnyFile, {"a.txt", "ab.TXT"}},
      {"?.txt", faAnyFile, {"a.txt"}},
      {"A*", faAnyFile, {"a.txt", "ab.TXT"}},
      {"zz*", faAnyFile, {}},
  };
  for (const auto& c : cases)
    EXPECT_THAT(iSearch(dir / c.mask, c.attr), UnorderedElementsAreArray(c.expected)) << c.mask;
  // A pattern below a folder that does not exist yields no names rather than an error.
  EXPECT_TRUE(iSearch(dir / "missing\\*.*", faAnyFile).empty());
}

TEST(FileSearch, SizeIsTheLow32BitsAndFoldersAreMarked) {
  const test::ScratchFolder dir{"search"};
  dir.File("five.bin", "12345");
  dir.Folder("sub");
  TZvFileSearch s;
  TSearchRec rec;
  int seen = 0;
  for (bool found = s.First(dir / "*.*", faAnyFile, rec); found; found = s.Next(rec)) {
    if (rec.Name == "five.bin") {
      ++seen;
      // Five bytes, from the content "12345".
      EXPECT_EQ(rec.Size, 5);
      EXPECT_EQ(rec.Attr & faDirectory, 0);
    } else if (rec.Name == "sub") {
      ++seen;
      EXPECT_NE(rec.Attr & faDirectory, 0);
    }
  }
  // Both entries must appear once, so a missing file or folder fails here.
  EXPECT_EQ(seen, 2);
}

} // namespace
} // namespace zv
