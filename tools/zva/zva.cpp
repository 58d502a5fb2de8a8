// zva: makes, lists, extracts and checks setup archives (.ZVA) for the
// people who prepare setup media. A thin front end to lib/streams: every
// byte of the format is read and written by TZvArchiveFiler and its parts.
//
//   zva create ARCHIVE FOLDER [--mask M] [--store]
//   zva add ARCHIVE FILE... [--store]
//   zva list ARCHIVE [--verbose]
//   zva extract ARCHIVE DEST [NAME...]
//   zva test ARCHIVE
//   zva --version
//
// Exit codes: 0 success, 1 failure (the message names the archive, file and
// entry), 2 usage error. A progress bar goes to standard error when it is a
// terminal. "create" adds the files in order of their entry names, so the
// same folder gives the same archive on every system; it does not follow
// links to folders (symbolic links, junctions) nor links to nothing, and
// names each one it skips. "create" and "add" write a temporary file beside
// the archive and put it in the archive's place only when everything was
// written, so a failure leaves the archive as it was (or absent). list,
// extract and test never create the archive they are given. Messages of
// the framework (the catalogue's Czech texts) and entry names are written in
// the console's encoding (host/ConsoleText.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <process.h>
#define ZVA_ISATTY(fd) _isatty(fd)
#define ZVA_GETPID() _getpid()
#else
#include <unistd.h>
#define ZVA_ISATTY(fd) isatty(fd)
#define ZVA_GETPID() getpid()
#endif

#include "diag/uError.h"
#include "framework/Framework.h"
#include "host/ConsoleText.h"
#include "host/Paths.h"
#include "host/uVers.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "streams/ArchiveErrors.h"
#include "streams/ArchiveFiler.h"

using namespace zv;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char kUsageText[] =
    "usage: zva COMMAND ARGS\n"
    "  create ARCHIVE FOLDER [--mask M] [--store]\n"
    "        new archive of every file below FOLDER matching M (default *),\n"
    "        named by its path below FOLDER; compressed unless --store\n"
    "  add ARCHIVE FILE... [--store]\n"
    "        append files (named by their name part) to ARCHIVE, made if missing\n"
    "  list ARCHIVE [--verbose]\n"
    "        entry names; --verbose adds storage, sizes and offsets\n"
    "  extract ARCHIVE DEST [NAME...]\n"
    "        write all entries, or the NAMEs, below folder DEST\n"
    "  test ARCHIVE\n"
    "        inflate every compressed entry and report each damaged one\n"
    "  --version\n"
    "        the framework's version\n"
    "exit codes: 0 success, 1 failure, 2 usage error\n";

// Short explanations of the archive's error numbers, printed with the
// catalogue's text (which may be missing on a build machine).
const char* Explain(int number) {
  switch (number) {
  case ZvErrFileIsEntry: return "file name already stored as an entry";
  case ZvErrEntryNotFound: return "no such entry";
  case ZvErrCreateFolder: return "cannot create folder";
  case ZvErrNameTooLong: return "entry name longer than 50 characters";
  case ZvErrDuplicateEntry: return "entry name already in the archive";
  case ZvErrUnsafeEntryName: return "entry name leads outside the destination";
  case ZvErrBadNameLength: return "damaged directory: name length above 50";
  case ZvErrBadBlockChain: return "damaged directory: block chain leads past the end";
  case ZvErrDeviceEntryName: return "entry name is a device name";
  case ZvErrBlockChainLoop: return "damaged directory: block chain goes round";
  case ZvErrDataOutsideFile: return "damaged directory: entry data outside the file";
  case ZvErrArchiveTooLarge: return "archive would exceed 2 GiB";
  default: return nullptr;
  }
}

// The failure as the console shows it: the hint, then the framework's
// message (CP1250) in the console's encoding.
std::string Describe(const std::exception& e) {
  if (const auto* z = dynamic_cast<const ZvError*>(&e)) {
    if (const char* hint = Explain(z->ErrorNumber()))
      return std::string(hint) + " " + ZvConsoleText(z->Message());
  }
  return ZvConsoleText(e.what());
}

// User paths may use "/" on every system; the library's names use "\".
std::string Native(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// A name as the user writes it on this system.
std::string Shown(std::string s) {
#ifndef _WIN32
  std::replace(s.begin(), s.end(), '\\', '/');
#endif
  return s;
}

// Takes every byte and keeps none: where "test" and "list" send content.
class TNullStream : public TStream {
public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void*, std::int32_t count) override { return count; }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  void SetSize(std::int64_t) override {}
};

// Opening a missing archive for reading would create an empty file of that
// name; the readers check first. False (and a message) when it is missing.
bool ArchiveExists(const std::string& archive) {
  if (ZvFileExists(archive)) return true;
  std::fprintf(stderr, "zva: %s: no such archive\n", Shown(archive).c_str());
  return false;
}

class Progress {
public:
  explicit Progress(int total) : FTotal(total), FShow(ZVA_ISATTY(2) != 0 && total > 0) {}
  ~Progress() {
    if (FShow && FDone > 0) std::fputs("\n", stderr);
  }
  // Ends the bar's line so that a message can follow.
  void Break() {
    if (FShow && FDone > 0) std::fputs("\n", stderr);
  }
  void Step(const std::string& name) {
    ++FDone;
    if (!FShow) return;
    const int width = 30, filled = FTotal ? FDone * width / FTotal : width;
    std::fprintf(stderr, "\r[%s%s] %d/%d %-40.40s", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(), FDone, FTotal, name.c_str());
    std::fflush(stderr);
  }

private:
  int FTotal, FDone = 0;
  bool FShow;
};

// The archive being written: a temporary file beside Target that takes
// Target's place on Commit, and is removed when it never gets there.
class TArchiveUpdate {
public:
  explicit TArchiveUpdate(const std::string& target)
      : FTarget(target), FTemp(target + "." + std::to_string(ZVA_GETPID()) + ".tmp") {
    std::remove(ZvToSystemPath(FTemp).c_str());
  }
  ~TArchiveUpdate() {
    if (!FCommitted) std::remove(ZvToSystemPath(FTemp).c_str());
  }
  TArchiveUpdate(const TArchiveUpdate&) = delete;
  TArchiveUpdate& operator=(const TArchiveUpdate&) = delete;
  const std::string& Temp() const { return FTemp; }
  // Starts from the archive as it is (for add); nothing when it is missing.
  void CopyTarget() {
    if (ZvFileExists(FTarget))
      std::filesystem::copy_file(ZvToSystemPath(FTarget), ZvToSystemPath(FTemp));
  }
  // Puts the written file in the archive's place; raises when it cannot.
  void Commit() {
#ifdef _WIN32
    if (!MoveFileExA(FTemp.c_str(), FTarget.c_str(), MOVEFILE_REPLACE_EXISTING))
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "cannot replace the archive");
#else
    if (std::rename(ZvToSystemPath(FTemp).c_str(), ZvToSystemPath(FTarget).c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot replace the archive");
#endif
    FCommitted = true;
  }

private:
  std::string FTarget, FTemp;
  bool FCommitted = false;
};

struct Args {
  std::vector<std::string> positional;
  std::string mask = "*";
  bool store = false, verbose = false;
};

[[noreturn]] void UsageError(const std::string& why) {
  std::fprintf(stderr, "zva: %s\n%s", why.c_str(), kUsageText);
  std::exit(kUsage);
}

int Fail(const std::string& where, const std::exception& e) {
  std::fprintf(stderr, "zva: %s: %s\n", Shown(where).c_str(), Describe(e).c_str());
  return kFailed;
}

int Create(const Args& a) {
  const std::string archive = Native(a.positional[0]);
  const std::string folder = ZvDelPathDelimiter(Native(a.positional[1]));
  if (!ZvDirectoryExists(folder)) {
    std::fprintf(stderr, "zva: %s: no such folder\n", Shown(folder).c_str());
    return kFailed;
  }
  std::string current = archive;
  try {
    TArchiveUpdate update(archive);
    TZvArchiveFiler filer(update.Temp(), fmCreate);
    filer.AddRoot = folder;
    filer.AddMask = a.mask;
    // Collect first, so that the archive does not depend on the order in
    // which the system lists a folder.
    std::vector<std::string> files;
    TFileIterator& it = filer.Iterator();
    const std::string self = ZvGetFullPath(archive, ""), temp = ZvGetFullPath(update.Temp(), "");
    it.OnAddFile = [&](TFileIterator&, const std::string& name, const TFileInfo&) {
      const std::string full = ZvGetFullPath(name, "");
      if (AnsiSameText(full, self) || AnsiSameText(full, temp)) return; // not into itself
      // Listed but not there: a link to nothing (Wine lists such a link as
      // a plain file, so the attribute alone does not tell).
      if (!ZvFileExists(name)) {
        std::fprintf(stderr, "zva: %s: link to nothing, skipped\n", Shown(name).c_str());
        return;
      }
      files.push_back(name);
    };
    it.OnSkipLink = [&](TFileIterator&, const std::string& name) {
      std::fprintf(stderr, "zva: %s: link to a folder, skipped\n", Shown(name).c_str());
    };
    it.SetOptions(fiPath | fiRecurseFolders);
    it.SetRootFolder(folder);
    it.Execute();
    std::sort(files.begin(), files.end(), [](const std::string& x, const std::string& y) {
      return AnsiUpperCase(x) < AnsiUpperCase(y);
    });
    filer.OpenWrite();
    Progress bar(static_cast<int>(files.size()));
    for (const std::string& f : files) {
      current = f;
      bar.Step(f.substr(folder.size() + 1));
      if (a.store) filer.AddFile(f, f.substr(folder.size() + 1), false);
      else filer.OnAddFile(it, f, TFileInfo{});
    }
    current = archive;
    filer.Close();
    update.Commit();
    std::printf("%s: %zu files\n", Shown(archive).c_str(), files.size());
  } catch (const std::exception& e) {
    return Fail(current == archive ? archive : archive + ": adding " + current, e);
  }
  return kOk;
}

int Add(const Args& a) {
  const std::string archive = Native(a.positional[0]);
  std::string current;
  try {
    TArchiveUpdate update(archive);
    update.CopyTarget();
    TZvArchiveFiler filer(update.Temp(), fmCreate);
    filer.OpenWrite();
    Progress bar(static_cast<int>(a.positional.size() - 1));
    for (size_t i = 1; i < a.positional.size(); ++i) {
      current = Native(a.positional[i]);
      bar.Step(current);
      filer.AddFile(current, "", !a.store);
    }
    current.clear();
    filer.Close();
    update.Commit();
  } catch (const std::exception& e) {
    return Fail(current.empty() ? archive : archive + ": adding " + current, e);
  }
  return kOk;
}

int List(const Args& a) {
  const std::string archive = Native(a.positional[0]);
  if (!ArchiveExists(archive)) return kFailed;
  try {
    TZvArchiveFiler filer(archive, fmOpenRead | fmShareDenyWrite);
    TZvDirReader& dir = filer.GetDirReader();
    if (a.verbose) std::printf("%-50s %-10s %10s %10s %10s\n", "name", "storage", "size", "stored", "offset");
    for (int i = 0; i < dir.Count(); ++i) {
      if (!a.verbose) {
        std::printf("%s\n", ZvConsoleText(dir.Names()[i]).c_str());
        continue;
      }
      TZvDirEntry e;
      dir.GetEntry(i, e);
      std::string size;
      try {
        TNullStream sink;
        size = std::to_string(dir.CopyEntryTo(i, sink));
      } catch (const std::exception&) {
        size = "damaged";
      }
      std::printf("%-50s %-10s %10s %10d %10d\n", ZvConsoleText(e.GetName()).c_str(),
                  e.Compressed ? "compressed" : "stored",
                  size.c_str(), e.DataSize, e.DataPos);
    }
  } catch (const std::exception& e) {
    return Fail(archive, e);
  }
  return kOk;
}

int Extract(const Args& a) {
  const std::string archive = Native(a.positional[0]);
  if (!ArchiveExists(archive)) return kFailed;
  // A full path: the folder creation counts a name of one or two characters
  // as a drive root, so relative names such as "o" or "out" become absolute.
  const std::string dest = ZvGetFullPath(Native(a.positional[1]), "");
  std::string current;
  try {
    TZvArchiveFiler filer(archive, fmOpenRead | fmShareDenyWrite);
    const int total = a.positional.size() > 2 ? static_cast<int>(a.positional.size() - 2) : filer.GetFilenames().Count();
    Progress bar(total);
    filer.OnExtractFile = [&](TZvArchiveFiler&, const std::string& name, bool&) {
      current = name;
      bar.Step(name);
    };
    if (a.positional.size() > 2) {
      for (size_t i = 2; i < a.positional.size(); ++i) filer.ExtractFile(Native(a.positional[i]), dest);
    } else {
      filer.ExtractAllFiles(dest);
    }
  } catch (const std::exception& e) {
    return Fail(current.empty() ? archive : archive + ": entry " + current, e);
  }
  return kOk;
}

int Test(const Args& a) {
  const std::string archive = Native(a.positional[0]);
  if (!ArchiveExists(archive)) return kFailed;
  int damaged = 0;
  try {
    TZvArchiveFiler filer(archive, fmOpenRead | fmShareDenyWrite);
    TZvDirReader& dir = filer.GetDirReader();
    Progress bar(dir.Count());
    for (int i = 0; i < dir.Count(); ++i) {
      const std::string name = dir.Names()[i];
      bar.Step(name);
      try {
        TNullStream sink;
        dir.CopyEntryTo(i, sink); // inflates a compressed entry and checks its check value
      } catch (const std::exception& e) {
        ++damaged;
        bar.Break();
        std::fprintf(stderr, "zva: %s: entry %s: %s\n", Shown(archive).c_str(),
                     ZvConsoleText(name).c_str(), Describe(e).c_str());
      }
    }
    std::printf("%s: %d entries, %d damaged\n", Shown(archive).c_str(), dir.Count(), damaged);
  } catch (const std::exception& e) {
    return Fail(archive, e);
  }
  return damaged ? kFailed : kOk;
}

} // namespace

int main(int argc, char** argv) {
  Args a;
  std::string command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return kOk;
    } else if (arg == "--version") {
      std::printf("zva %s\n", ZvGetVersionString().c_str());
      return kOk;
    } else if (arg == "--store") {
      a.store = true;
    } else if (arg == "--verbose") {
      a.verbose = true;
    } else if (arg == "--mask") {
      if (++i >= argc) UsageError("--mask needs a value");
      a.mask = argv[i];
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      UsageError("unknown option " + arg);
    } else if (command.empty()) {
      command = arg;
    } else {
      a.positional.push_back(arg);
    }
  }
  struct Command {
    const char* name;
    size_t min, max;
    int (*run)(const Args&);
  };
  static const Command commands[] = {
      {"create", 2, 2, Create}, {"add", 2, SIZE_MAX, Add}, {"list", 1, 1, List},
      {"extract", 2, SIZE_MAX, Extract}, {"test", 1, 1, Test},
  };
  if (command.empty()) UsageError("no command");
  for (const Command& c : commands) {
    if (command != c.name) continue;
    if (a.positional.size() < c.min || a.positional.size() > c.max) UsageError("wrong number of arguments for " + command);
    if ((a.store || a.mask != "*") && command != "create" && command != "add") UsageError("option not valid for " + command);
    if (a.verbose && command != "list") UsageError("--verbose is only for list");
    TZvFrameworkScope framework;
    return c.run(a);
  }
  UsageError("unknown command " + command);
}
