// TZvArchiveFiler on real files: extraction rules, hostile names, handlers,
// appending to an existing archive and adding folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Paths.h"
#include "rtl/Exceptions.h"
#include "streams/ArchiveErrors.h"
#include "streams/ArchiveFiler.h"
#include "streams/ArchiveOps.h"
#include "streams/ArchiveTestSupport.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

using test::ZvErrorOf;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, so an
// empty result alone does not prove the file exists.
std::string Slurp(const std::string& name) {
  std::ifstream f(ZvToSystemPath(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& name) { return std::filesystem::exists(ZvToSystemPath(name)); }

// Copies the filer's name list into a vector, in directory order, so that EXPECT_EQ can compare
// it.
std::vector<std::string> NamesOf(TZvArchiveFiler& f) {
  std::vector<std::string> r;
  const TStringList& l = f.GetFilenames();
  for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]);
  return r;
}

class ArchiveFiler : public ::testing::Test {
protected:
  // Writes an archive of the given entries (stored as named) to Name.
  std::string WriteArchive(const std::string& name, const std::vector<test::ArchiveEntry>& entries) {
    const std::string path = dir / name;
    dir.File(name, test::BuildArchive(entries));
    return path;
  }
  test::ScratchFolder dir{"filer"};
};

TEST_F(ArchiveFiler, ExtractAllWritesEveryEntryBelowTheFolder) {
  // The third field is the compress flag: EMPTY.DAT is stored and will be vetoed, while EMPTYZ.DAT
  // is an empty compressed entry that must still become a file.
  const std::string zva = WriteArchive("SETUP.ZVA", {{"SETUP.INI", "[x]", false},
                                                     {"SUB\\A.TXT", "in sub", true},
                                                     {"EMPTY.DAT", "", false},
                                                     {"EMPTYZ.DAT", "", true}});
  TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
  std::vector<std::string> seen;
  // The handler is asked once per entry and clears can only for EMPTY.DAT, which skips that entry
  // without stopping the rest.
  f.OnExtractFile = [&](TZvArchiveFiler& sender, const std::string& name, bool& can) {
    EXPECT_EQ(&sender, &f);
    seen.push_back(name);
    if (name == "EMPTY.DAT") can = false;
  };
  const std::string dest = dir / "out";
  f.ExtractAllFiles(dest);
  // The vetoed entry is still offered to the handler, and the order is the directory order.
  EXPECT_EQ(seen, (std::vector<std::string>{"SETUP.INI", "SUB\\A.TXT", "EMPTY.DAT", "EMPTYZ.DAT"}));
  EXPECT_EQ(Slurp(dest + "\\SETUP.INI"), "[x]");
  EXPECT_EQ(Slurp(dest + "\\SUB\\A.TXT"), "in sub");
  EXPECT_FALSE(Exists(dest + "\\EMPTY.DAT"));
  // Existence is checked before the content because Slurp also returns "" for a missing file.
  EXPECT_TRUE(Exists(dest + "\\EMPTYZ.DAT"));
  EXPECT_EQ(Slurp(dest + "\\EMPTYZ.DAT"), "");
}

TEST_F(ArchiveFiler, ExtractFindsNamesWithoutCaseAndWritesTheNameAsPassed) {
  const std::string zva = WriteArchive("a.zva", {{"SETUP.INI", "ini"}, {"OTHER", "o"}});
  TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
  const std::string dest = dir.Folder("x");
  f.ExtractFile("setup.ini", dest + "\\"); // a trailing backslash is fine too
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(ZvToSystemPath(dest)))
    files.push_back(e.path().filename().string());
  // The folder holds exactly one file, spelled "setup.ini", so the stored spelling SETUP.INI is
  // not used on disk.
  EXPECT_EQ(files, (std::vector<std::string>{"setup.ini"}));
  EXPECT_EQ(Slurp(dest + "\\setup.ini"), "ini");
  // Overwrites an existing file.
  dir.File("x\\OTHER", "a much longer old content");
  // The old file is 25 bytes long and the entry holds 1 byte, so reading back exactly "o" shows
  // the file is truncated, not overwritten in place.
  f.ExtractFile("other", dest);
  EXPECT_EQ(Slurp(dest + "\\other"), "o");
  EXPECT_EQ(ZvErrorOf([&] { f.ExtractFile("MISSING.TXT", dest); }), ZvErrEntryNotFound);
}

TEST_F(ArchiveFiler, FolderThatCannotBeCreatedRaises7705) {
  const std::string zva = WriteArchive("a.zva", {{"BLOCK\\A.TXT", "a"}});
  // A plain file named BLOCK sits where the entry's folder must go, so the folder cannot be
  // created.
  dir.File("out\\BLOCK", "a file where the folder should be");
  TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
  try {
    f.ExtractAllFiles(dir / "out");
    ADD_FAILURE();
  } catch (const ZvError& e) {
    EXPECT_EQ(e.ErrorNumber(), ZvErrCreateFolder);
    EXPECT_EQ(e.Level(), 1);
  }
}

TEST_F(ArchiveFiler, TargetThatCannotBeCreatedNamesTheFile) {
  const std::string zva = WriteArchive("a.zva", {{"TAKEN", "t"}});
  // A folder holds the target name, so the output file cannot be opened, and the message gives the
  // full target path.
  dir.Folder("out\\TAKEN");
  TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(test::ErrorText([&] { f.ExtractFile("TAKEN", dir / "out"); }),
            "Cannot create file " + (dir / "out\\TAKEN"));
}

TEST_F(ArchiveFiler, HostileNamesAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    int error;
  } hostile[] = {{"..\\EVIL.TXT", ZvErrUnsafeEntryName}, {"SUB\\..\\..\\EVIL.TXT", ZvErrUnsafeEntryName},
                 {"\\EVIL.TXT", ZvErrUnsafeEntryName},  {"/EVIL.TXT", ZvErrUnsafeEntryName},
                 {"C:\\EVIL.TXT", ZvErrUnsafeEntryName}, {"C:EVIL.TXT", ZvErrUnsafeEntryName},
                 {"../EVIL.TXT", ZvErrUnsafeEntryName},  {"A/../../EVIL.TXT", ZvErrUnsafeEntryName},
                 {".. \\EVIL.TXT", ZvErrUnsafeEntryName}, {"...\\EVIL.TXT", ZvErrUnsafeEntryName},
                 // Windows devices, in any folder, with any extension
                 {"CON", ZvErrDeviceEntryName},          {"nul.txt", ZvErrDeviceEntryName},
                 {"SUB\\COM1.LOG", ZvErrDeviceEntryName}, {"lpt9", ZvErrDeviceEntryName},
                 {"AUX .X", ZvErrDeviceEntryName},       {"Prn.Txt.Bak", ZvErrDeviceEntryName},
                 {"A\\CON\\B.TXT", ZvErrDeviceEntryName}, {"..\\CON", ZvErrDeviceEntryName}};
  for (const auto& [name, error] : hostile) {
    // Each name gets its own scratch folder, so a file left by one case cannot decide a later one.
    test::ScratchFolder box("hostile");
    const std::string zva = box / "h.zva";
    // FIRST.TXT comes before the hostile entry, so finding it absent afterwards shows that the
    // names are checked before any file is written.
    box.File("h.zva", test::BuildArchive({{"FIRST.TXT", "1"}, {name, "evil"}}));
    // The destination is nested two folders deep, so a name that climbs one or two levels would
    // land in a\\b or a, which the last two checks look at.
    const std::string dest = box.Folder("a\\b\\dest");
    TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ZvErrorOf([&] { f.ExtractAllFiles(dest); }), error) << name;
    EXPECT_EQ(ZvErrorOf([&] { f.ExtractFile(name, dest); }), error) << name;
    EXPECT_FALSE(Exists(dest + "\\FIRST.TXT")) << name; // refused as a whole
    EXPECT_TRUE(std::filesystem::is_empty(ZvToSystemPath(dest))) << name;
    EXPECT_FALSE(Exists(box / "a\\b\\EVIL.TXT")) << name;
    EXPECT_FALSE(Exists(box / "a\\EVIL.TXT")) << name;
  }
  // These names come close to the refused forms (dots inside a name, a device word with extra
  // letters or another number) and must be accepted.
  for (const char* fine : {"A..B.TXT", "..A", "SUB\\.HIDDEN", "A. B", "CONFIG.SYS", "COM10", "LPT0",
                           "NULL", "XCON.TXT", "SUB\\CONSOLE\\AUXILIARY.TXT"})
    EXPECT_TRUE(ZvIsSafeEntryName(fine)) << fine;
}

TEST_F(ArchiveFiler, MissingArchiveIsCreatedEmptyAndCannotBeListed) {
  const std::string zva = dir / "new.zva";
  {
    TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
    // Opening a missing archive for reading creates it empty, and listing the empty file fails
    // with the stream's read error.
    EXPECT_EQ(test::ErrorText([&] { f.GetFilenames(); }), "Stream read error");
  }
  EXPECT_TRUE(Exists(zva));
  EXPECT_EQ(Slurp(zva), "");
  const std::string nowhere = dir / "no\\such\\folder\\x.zva";
  // When the parent folders are missing, the file cannot be created, and the constructor raises an
  // error that names that path.
  EXPECT_EQ(test::ErrorText([&] { TZvArchiveFiler f(nowhere, fmOpenRead); }), "Cannot create file " + nowhere);
}

TEST_F(ArchiveFiler, AddFilesThenReadBack) {
  const std::string a = dir.File("src\\a.txt", "alpha");
  const std::string b = dir.File("src\\Sub\\b.bin", std::string(70000, 'b'));
  const std::string zva = dir / "w.zva";
  {
    TZvArchiveFiler f(zva, fmCreate);
    // An empty entry name stores the source's own name uppercased, so "a.txt" becomes "A.TXT". The
    // given name "sub\\b.bin" is uppercased too, and only the second file is compressed.
    f.AddFile(a, "", false);
    f.AddFile(b, "sub\\b.bin", true);
    EXPECT_EQ(NamesOf(f), (std::vector<std::string>{"A.TXT", "SUB\\B.BIN"}));
    // A different file that is also named A.TXT collides with the existing entry, even though it
    // comes from another folder.
    EXPECT_EQ(ZvErrorOf([&] { f.AddFile(dir.File("other\\A.TXT", "x"), "", false); }), ZvErrDuplicateEntry);
    EXPECT_EQ(test::ErrorText([&] { f.AddFile(dir / "src\\missing", "", false); }),
              "Cannot open file " + (dir / "src\\missing"));
    // Switching to reading completes the archive.
    f.ExtractAllFiles(dir / "out");
    f.Close();
  }
  EXPECT_EQ(Slurp(dir / "out\\A.TXT"), "alpha");
  EXPECT_EQ(Slurp(dir / "out\\SUB\\B.BIN"), std::string(70000, 'b'));
  // The raw image is opened on its own; entry 1 holds 70000 repeated bytes and must be compressed
  // to under 1000 bytes.
  test::OpenedArchive img(Slurp(zva));
  TZvDirEntry e;
  img.dir.GetEntry(1, e);
  EXPECT_EQ(e.Compressed, 1);
  EXPECT_LT(e.DataSize, 1000);
}

TEST_F(ArchiveFiler, FileNameEqualToAnEntryNameRaises7700) {
  const std::string zva = dir / "w.zva";
  TZvArchiveFiler f(zva, fmCreate);
  f.GetDirWriter().CreateEntry("DATA.TXT", false);
  // The file name "data.txt" matches the existing entry DATA.TXT when case is ignored, and this is
  // refused even though the entry name given is OTHER.
  EXPECT_EQ(ZvErrorOf([&] { f.AddFile("data.txt", "OTHER", false); }), ZvErrFileIsEntry);
}

TEST_F(ArchiveFiler, OpenWriteOnAnExistingArchiveAppends) {
  const std::string zva = WriteArchive("old.zva", {{"ONE", "1"}, {"TWO", std::string(3000, '2'), true}, {"THREE", ""}});
  const std::string extra = dir.File("four.txt", "4");
  {
    // Opening an existing archive read-write keeps its three entries, and listing them reads the
    // directory before anything is added.
    TZvArchiveFiler f(zva, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(NamesOf(f).size(), 3u); // reading first
    // The added entry follows the old ones; leaving the scope closes the filer before the archive
    // is reopened for reading.
    f.AddFile(extra, "", false);
  }
  TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(NamesOf(f), (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR.TXT"}));
  f.ExtractAllFiles(dir / "out");
  EXPECT_EQ(Slurp(dir / "out\\TWO"), std::string(3000, '2'));
  EXPECT_EQ(Slurp(dir / "out\\FOUR.TXT"), "4");
  TZvDirEntry e;
  f.GetDirReader().GetEntry(1, e);
  // Entry 1, TWO, keeps its compressed flag after the append, and its 3000 bytes still extract
  // intact.
  EXPECT_EQ(e.Compressed, 1);
}

TEST_F(ArchiveFiler, AddFolderStoresRelativeNamesCompressed) {
  dir.File("data\\Sub\\x.dat", "xx");
  dir.File("data\\top.dat", "t");
  dir.File("data\\skip.txt", "s");
  const std::string zva = dir / "f.zva";
  {
    TZvArchiveFiler f(zva, fmCreate);
    // The root ends in a backslash and the mask is uppercase. The names come back relative to the
    // root and uppercased, and skip.txt fails the mask.
    f.AddFolder(dir / "data\\", "*.DAT");
    auto names = NamesOf(f);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SUB\\X.DAT", "TOP.DAT"}));
  }
  // The handler alone, as the iterator calls it.
  TZvArchiveFiler f(zva, fmOpenReadWrite);
  // AddRoot has no trailing backslash here, yet the stored name must still come out as SUB\\Y.DAT.
  f.AddRoot = dir / "data";
  const std::string file = dir.File("data\\Sub\\y.dat", "yy");
  f.OnAddFile(f.Iterator(), file, TFileInfo{});
  // can starts false, so the first query shows the handler sets it true on a match (the lowercase
  // mask with ? matches Q.DAT), and the second shows it sets it false otherwise.
  bool can = false;
  f.AddMask = "*.d?t";
  f.OnAddFileQuery(f.Iterator(), dir / "data\\Q.DAT", TFileInfo{}, can);
  EXPECT_TRUE(can);
  f.OnAddFileQuery(f.Iterator(), dir / "data\\Q.TXT", TFileInfo{}, can);
  EXPECT_FALSE(can);
  TZvDirEntry e;
  f.GetDirReader().GetEntry(2, e);
  EXPECT_EQ(e.GetName(), "SUB\\Y.DAT");
  EXPECT_EQ(e.Compressed, 1);
}

} // namespace
} // namespace zv
