// TFileIterator over a small fixture tree: which names each option set
// reports, depth-first order, details, veto, stop, the state guards and a
// descendant that overrides the scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/Paths.h"
#include "streams/FileIterator.h"
#include "streams/FileSearch.h"
#include "support/FileAttributes.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// Nine files are expected from this tree: four at the top, two in sub and three in sub\\deep. No
// expected list contains .dotdir\\inside.txt, and the empty folder adds nothing.
class FileIteratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    FScratch.File("a.txt", "aaa");
    FScratch.File(".dotfile");
    FScratch.File("hidden.txt");
    FScratch.File("system.txt");
    FScratch.File("sub\\a.txt");
    FScratch.File("sub\\b.txt");
    FScratch.File("sub\\deep\\c.txt");
    FScratch.File("sub\\deep\\d.txt");
    FScratch.File("sub\\deep\\e.txt");
    FScratch.File(".dotdir\\inside.txt");
    FScratch.Folder("empty");
    // Setting the attribute bits can fail where the file system has none, so the hidden and system
    // checks run only when both bits were set.
    FHasDosAttributes = test::SetFileAttributeBits(FScratch / "hidden.txt", faHidden) &&
                        test::SetFileAttributeBits(FScratch / "system.txt", faSysFile);
    FIterator.SetRootFolder(FScratch.Path());
    // Names and details are kept in parallel vectors, matched by index.
    FIterator.OnAddFile = [this](TFileIterator&, const std::string& name, const TFileInfo& info) {
      FNames.push_back(name);
      FInfos.push_back(info);
    };
  }

  // The names reported, relative to the root where they carry it.
  std::vector<std::string> Relative() const {
    // Names that start with the root and a backslash are cut to their relative form; any other
    // name is marked "(bare) ", which shows when the iterator reports file names without a path.
    std::vector<std::string> r;
    const std::string root = FScratch.Path() + "\\";
    for (const auto& n : FNames)
      r.push_back(n.rfind(root, 0) == 0 ? n.substr(root.size()) : "(bare) " + n);
    return r;
  }

  test::ScratchFolder FScratch{"iter"};
  TFileIterator FIterator;
  std::vector<std::string> FNames;
  std::vector<TFileInfo> FInfos;
  bool FHasDosAttributes = false;
};

TEST_F(FileIteratorTest, DefaultsAndIdleAtCreation) {
  const TFileIterator fresh;
  EXPECT_EQ(fresh.Options(), fiPath | fiDetails | fiRecurseFolders);
  EXPECT_EQ(fresh.RootFolder(), "C:");
  EXPECT_EQ(fresh.IterState(), 0);
  EXPECT_TRUE(fresh.GetIsIdle());
}

TEST_F(FileIteratorTest, OptionSetsReportTheirNames) {
  const std::vector<std::string> top = {"a.txt", ".dotfile", "hidden.txt", "system.txt"};
  struct Case {
    TFileIteratorOptions options;
    std::vector<std::string> expected;
  } cases[] = {
      {fiPath | fiDetails | fiRecurseFolders,
       {"a.txt", ".dotfile", "hidden.txt", "system.txt", "sub\\a.txt", "sub\\b.txt",
        "sub\\deep\\c.txt", "sub\\deep\\d.txt", "sub\\deep\\e.txt"}},
      {fiPath, top},
      {fiRecurseFolders,
       {"(bare) a.txt", "(bare) .dotfile", "(bare) hidden.txt", "(bare) system.txt", "(bare) a.txt",
        "(bare) b.txt", "(bare) c.txt", "(bare) d.txt", "(bare) e.txt"}},
      {0, {"(bare) a.txt", "(bare) .dotfile", "(bare) hidden.txt", "(bare) system.txt"}},
  };
  // Without fiPath the names come bare, so "a.txt" appears twice under fiRecurseFolders, from the
  // top and from sub. Without fiRecurseFolders only the four top files appear. The order is not
  // compared.
  for (const auto& c : cases) {
    FNames.clear();
    FIterator.SetOptions(c.options);
    FIterator.Execute();
    EXPECT_THAT(Relative(), UnorderedElementsAreArray(c.expected)) << int(c.options);
    EXPECT_TRUE(FIterator.GetIsIdle());
  }
}

TEST_F(FileIteratorTest, TrailingBackslashOnRootGivesTheSameNames) {
  FIterator.Execute();
  const auto plain = FNames;
  FNames.clear();
  FIterator.SetRootFolder(FScratch.Path() + "\\");
  FIterator.Execute();
  EXPECT_THAT(FNames, UnorderedElementsAreArray(plain));
  // A trailing backslash on the root must not produce a doubled separator in any name.
  for (const auto& n : FNames)
    EXPECT_EQ(n.find("\\\\"), std::string::npos) << n;
}

TEST_F(FileIteratorTest, SubFoldersAreScannedDepthFirst) {
  FIterator.Execute();
  // Every folder's files, its sub-folders' included, form one unbroken run.
  for (const std::string folder : {"sub\\", "sub\\deep\\"}) {
    const auto rel = Relative();
    std::vector<int> at;
    for (int i = 0; i < int(rel.size()); ++i)
      if (rel[i].rfind(folder, 0) == 0)
        at.push_back(i);
    ASSERT_FALSE(at.empty()) << folder;
    // If the indexes are contiguous, last minus first plus one equals their count; for example,
    // five names at positions 3 to 7 give 7 - 3 + 1 = 5.
    EXPECT_EQ(at.back() - at.front() + 1, int(at.size())) << folder;
  }
}

TEST_F(FileIteratorTest, DetailsCarrySizeTimeAndAttributes) {
  FIterator.Execute();
  for (std::size_t i = 0; i < FNames.size(); ++i) {
    const auto& info = FInfos[i];
    const std::string& name = FNames[i];
    // No reported entry is a folder or a volume label.
    EXPECT_EQ(info.Attr & (faDirectory | faVolumeID), 0) << name;
    // Time is a packed DOS date and time: bits 25-31 count the years from 1980, and bits 21-24
    // hold the month.
    const int year = ((static_cast<std::uint32_t>(info.Time) >> 25) & 0x7F) + 1980;
    const int month = (info.Time >> 21) & 0x0F;
    EXPECT_GE(year, 2020) << name;
    EXPECT_TRUE(month >= 1 && month <= 12) << name;
    // a.txt was written as "aaa", which gives size 3.
    if (name == FScratch / "a.txt") {
      EXPECT_EQ(info.Size, 3);
    } else if (name == FScratch / "hidden.txt" && FHasDosAttributes) {
      EXPECT_NE(info.Attr & faHidden, 0);
    } else if (name == FScratch / "system.txt" && FHasDosAttributes) {
      EXPECT_NE(info.Attr & faSysFile, 0);
    } else if (name == FScratch / ".dotfile" && !FHasDosAttributes) {
      EXPECT_NE(info.Attr & faHidden, 0);
    }
  }
}

TEST_F(FileIteratorTest, QueryVetoSkipsOnlyThatFile) {
  std::vector<std::string> asked;
  FIterator.OnAddFileQuery = [&](TFileIterator&, const std::string& name, const TFileInfo&, bool& canAdd) {
    EXPECT_TRUE(canAdd);
    asked.push_back(name);
    if (name == FScratch / "sub\\b.txt")
      canAdd = false;
  };
  FIterator.Execute();
  EXPECT_EQ(asked.size(), 9u);
  EXPECT_EQ(FNames.size(), 8u);
  EXPECT_EQ(std::count(FNames.begin(), FNames.end(), FScratch / "sub\\b.txt"), 0);
  EXPECT_EQ(std::count(FNames.begin(), FNames.end(), FScratch / "sub\\a.txt"), 1);
}

TEST_F(FileIteratorTest, StopFromHandlerEndsEveryEnclosingScan) {
  FIterator.OnAddFile = [this](TFileIterator& sender, const std::string& name, const TFileInfo&) {
    FNames.push_back(name);
    if (name.find("\\deep\\") != std::string::npos)
      sender.Stop();
  };
  FIterator.Execute();
  ASSERT_FALSE(FNames.empty());
  // The first deep file is the last name reported and the only deep one, so the stop also ended
  // the scans of sub and of the root.
  EXPECT_NE(FNames.back().find("\\deep\\"), std::string::npos) << "nothing after the stop";
  EXPECT_EQ(std::count_if(FNames.begin(), FNames.end(),
                          [](const std::string& n) { return n.find("\\deep\\") != std::string::npos; }),
            1);
  EXPECT_TRUE(FIterator.GetIsIdle());

  // The next run starts afresh.
  FIterator.OnAddFile = [this](TFileIterator&, const std::string& name, const TFileInfo&) {
    FNames.push_back(name);
  };
  FNames.clear();
  FIterator.Execute();
  EXPECT_EQ(FNames.size(), 9u);
}

TEST_F(FileIteratorTest, StopWhileIdleChangesNothing) {
  // Stop with no run in progress leaves the iterator idle and does not cancel the next run, which
  // still reports all nine files.
  FIterator.Stop();
  EXPECT_TRUE(FIterator.GetIsIdle());
  FIterator.Execute();
  EXPECT_EQ(FNames.size(), 9u);
}

// Passes only if f raises EFileIteratorError whose message is the string loaded for id; if nothing
// is raised, a failure is added.
void iExpectIteratorError(const std::function<void()>& f, int id) {
  try {
    f();
    ADD_FAILURE() << "no EFileIteratorError";
  } catch (const EFileIteratorError& e) {
    EXPECT_EQ(e.Message(), EFileIteratorError::LoadStr(id));
  }
}

TEST_F(FileIteratorTest, SettingsAndRestartRefusedWhileBusy) {
  EXPECT_EQ(EFileIteratorError::LoadStr(54260), "Cannot change options on fly. Try later");
  EXPECT_EQ(EFileIteratorError::LoadStr(54261),
            "Iterator is not available at the moment. Please call later, but do call");
  int events = 0;
  // OnActivate runs while the iterator is busy, so every setter and a nested Execute must be
  // refused there, and the settings stay as they were.
  FIterator.OnActivate = [&](TFileIterator& it) {
    ++events;
    EXPECT_FALSE(it.GetIsIdle());
    iExpectIteratorError([&] { it.SetOptions(fiPath); }, 54260);
    iExpectIteratorError([&] { it.SetRootFolder("D:\\other"); }, 54260);
    iExpectIteratorError([&] { it.Execute(); }, 54261);
    EXPECT_EQ(it.Options(), fiPath | fiDetails | fiRecurseFolders);
    EXPECT_EQ(it.RootFolder(), FScratch.Path());
    // While its settings are being loaded the guard lets changes through.
    it.SetLoading(true);
    it.SetOptions(fiPath | fiRecurseFolders);
    it.SetLoading(false);
  };
  FIterator.OnTerminate = [&](TFileIterator& it) {
    ++events;
    EXPECT_FALSE(it.GetIsIdle());
  };
  FIterator.Execute();
  // OnActivate and OnTerminate each ran once, and the option set while loading took effect;
  // dropping fiDetails still gives the nine names.
  EXPECT_EQ(events, 2);
  EXPECT_EQ(FIterator.Options(), fiPath | fiRecurseFolders);
  EXPECT_EQ(FNames.size(), 9u);
  FIterator.SetOptions(fiPath); // idle again
}

TEST_F(FileIteratorTest, HandlerErrorPassesThroughAndIteratorBecomesIdle) {
  bool terminated = false;
  FIterator.OnTerminate = [&](TFileIterator&) { terminated = true; };
  FIterator.OnAddFile = [](TFileIterator&, const std::string&, const TFileInfo&) {
    throw EInOutError("handler failed");
  };
  // The handler's exception reaches the caller unchanged, yet OnTerminate still ran and the
  // iterator is idle again.
  EXPECT_THROW(FIterator.Execute(), EInOutError);
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(FIterator.GetIsIdle());
  // The search handles were closed: the tree can be removed and made anew.
  FIterator.OnAddFile = nullptr;
  FIterator.SetRootFolder(FScratch / "sub");
  EXPECT_NO_THROW(FIterator.Execute());
}

TEST_F(FileIteratorTest, MissingRootReportsNothingWithoutError) {
  // A root that does not exist and a folder with no files both report nothing and raise nothing.
  FIterator.SetRootFolder(FScratch / "missing");
  FIterator.Execute();
  FIterator.SetRootFolder(FScratch / "empty");
  FIterator.Execute();
  EXPECT_TRUE(FNames.empty());
}

// A descendant that never enters folders named "deep" and tags each name.
class TNoDeepIterator : public TFileIterator {
public:
  // Every name AddFile receives, with a "+" in front.
  std::vector<std::string> Added;

  // A folder whose path ends in "\\deep" is dropped before scanning, and any other goes to the
  // base scan; the missing deep files show that the base recursion calls this override for
  // sub-folders.
  void ScanFolder(const std::string& folder) override {
    if (folder.size() >= 5 && folder.compare(folder.size() - 5, 5, "\\deep") == 0)
      return;
    TFileIterator::ScanFolder(folder);
  }

protected:
  // Records the name, then calls the base so the normal add still happens.
  void AddFile(const std::string& fileName, const TFileInfo& info) override {
    Added.push_back("+" + fileName);
    TFileIterator::AddFile(fileName, info);
  }
};

TEST_F(FileIteratorTest, DescendantOverridesReachTheRecursion) {
  TNoDeepIterator it;
  it.SetOptions(fiRecurseFolders);
  it.SetRootFolder(FScratch.Path());
  it.Execute();
  // With only fiRecurseFolders the names are bare: the four top files, then a.txt and b.txt from
  // sub, and none of the three in deep.
  EXPECT_THAT(it.Added, UnorderedElementsAreArray<std::string>({"+a.txt", "+.dotfile", "+hidden.txt",
                                                                "+system.txt", "+a.txt", "+b.txt"}));
}

// Links to folders are named and never entered: a link back up the tree
// would otherwise recurse until the path grew too long.
TEST(FileIteratorLinks, LinksToFoldersAreSkippedAndNamed) {
  test::ScratchFolder root("links");
  root.File("a.txt");
  root.File("sub\\b.txt");
  std::error_code ec;
  std::filesystem::create_directory_symlink(ZvToSystemPath(root.Path()), ZvToSystemPath(root / "sub\\up"), ec);
  if (!ec)
    std::filesystem::create_directory_symlink(ZvToSystemPath(root / "sub"), ZvToSystemPath(root / "again"), ec);
  // If either link cannot be made, the test is skipped with the system's message.
  if (ec)
    GTEST_SKIP() << "no symbolic links here: " << ec.message();
  TFileIterator it;
  std::vector<std::string> files, skipped;
  it.OnAddFile = [&](TFileIterator&, const std::string& name, const TFileInfo&) { files.push_back(name); };
  it.OnSkipLink = [&](TFileIterator&, const std::string& name) { skipped.push_back(name); };
  it.SetRootFolder(root.Path());
  it.Execute();
  // b.txt is reported once, through sub only, and both links go to OnSkipLink instead of being
  // entered.
  EXPECT_THAT(files, UnorderedElementsAreArray<std::string>({root / "a.txt", root / "sub\\b.txt"}));
  EXPECT_THAT(skipped, UnorderedElementsAreArray<std::string>({root / "sub\\up", root / "again"}));
  // Without recursion a link is neither entered nor named.
  files.clear();
  skipped.clear();
  // With fiPath alone the iterator stays at the top level; "again" lies there, yet it is not
  // named, and only a.txt is reported.
  it.SetOptions(fiPath);
  it.Execute();
  EXPECT_THAT(files, ElementsAreArray<std::string>({root / "a.txt"}));
  EXPECT_TRUE(skipped.empty());
  // Remove the links first, so that the folder's removal cannot follow them.
  std::filesystem::remove(ZvToSystemPath(root / "sub\\up"), ec);
  // Removal errors go into ec and are not checked.
  std::filesystem::remove(ZvToSystemPath(root / "again"), ec);
}

} // namespace
} // namespace zv
