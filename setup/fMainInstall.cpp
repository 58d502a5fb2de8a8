// The installation sequence of the launcher's main window: unpack
// "SETUP.ZVA" into the temporary folder, run the help update, the InterBase
// setup and the product setup, read their logs, then offer the restart or
// start the follow-up program.
//
// Contract with the installers (they come out of the archive):
//   <temp>\hhupd.exe /Q                     unless /NOHELPUPDATE
//   <temp>\IBSetup.exe "<launcher folder>\"  only when no suitable server
//   <temp>\T7Setup.exe "<launcher folder>\"  when InterBase is in order
// each run shown and waited for. The program path is quoted: the temporary
// folder may hold blanks, and an unquoted "C:\Documents and Settings\..."
// would let the system run C:\Documents.exe instead. The launcher's folder
// keeps its trailing backslash inside the quotes, as the installers expect.
// The logs IBSetup.LOG and T7Setup.LOG follow setup/uSetupLog.h.
#include "setup/fMain.h"

#include <commctrl.h>

#include "host/Paths.h"
#include "host/Processes.h"
#include "rtl/Registry.h"
#include "setup/uConfirmDialog.h"
#include "setup/uRestart.h"
#include "setup/uSetupLog.h"
#include "streams/ArchiveFiler.h"

namespace zv {
namespace {

constexpr const char* kArchiveName = "SETUP.ZVA";
constexpr std::uint16_t kArchiveOpenMode = 32; // read; others may read, not write
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kRunOnceValue = "KELMT7Setup";

// The launcher's own file name, whatever its length (a medium copied deep
// into a folder tree may lie past MAX_PATH).
std::string iLauncherFileName() { return ZvGetDLLName(nullptr); }

std::string iQuoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The installer's command line: its quoted path, a blank, the launcher's
// folder in double quotes.
std::string iSetupCommand(const std::string& tempFolder, const char* program,
                          const std::string& launcherFolder) {
  return iQuoted(tempFolder + program) + " " + iQuoted(launcherFolder);
}

// Line 1 (and 2, when asked) of a log that exists; the log is deleted after
// reading. Returns false when there is no log.
bool iTakeLog(const std::string& fileName, std::size_t lines, std::vector<std::string>& out) {
  if (!ZvFileExists(fileName)) return false;
  out = ReadLogLines(fileName, lines);
  DeleteFileA(fileName.c_str());
  return true;
}

} // namespace

void TfrmMain::RunInstallation() {
  // 1. Draw the window completely, then swap the buttons for the bar.
  FApp.ProcessMessages();
  ShowWindow(btnInstall, SW_HIDE);
  ShowWindow(btnCancel, SW_HIDE);
  ShowWindow(Progress, SW_SHOW);

  const std::string launcherFolder = ZvCorrectPath(ZvExtractFilePath(iLauncherFileName()));

  // 2. Unpack every entry into the temporary folder.
  {
    TZvArchiveFiler filer(launcherFolder + kArchiveName, kArchiveOpenMode);
    SendMessageW(Progress, PBM_SETRANGE32, 0, filer.GetFilenames().Count());
    SendMessageW(Progress, PBM_SETPOS, 0, 0);
    filer.OnExtractFile = [this](TZvArchiveFiler& sender, const std::string& fileName,
                                 bool& canExtract) {
      FilerExtractFile(sender, fileName, canExtract);
    };
    filer.ExtractAllFiles(ZvGetTempDir());
  }
  const std::string tempFolder = ZvCorrectPath(ZvGetTempDir());

  // 3. Help update; its outcome is not examined.
  if (!NoHelpUpdate) ZvExecLocalFile(iQuoted(tempFolder + "hhupd.exe") + " /Q", false, true);

  // 4. InterBase, only when no suitable server is registered.
  if (FIBState != 0) {
    ShowWindow(FHandle, SW_HIDE);
    ZvExecLocalFile(iSetupCommand(tempFolder, "IBSetup.exe", launcherFolder), false, true);
    std::vector<std::string> log;
    if (iTakeLog(tempFolder + "IBSetup.LOG", 1, log)) {
      FIBSetupOK = LogLineIs(log[0], SLogOK);
      FRebootNeeded = LogLineIs(log[0], SLogReboot);
    }
  } else {
    FIBSetupOK = true;
  }

  // 5. The product.
  if (FIBSetupOK) {
    ShowWindow(FHandle, SW_HIDE);
    ZvExecLocalFile(iSetupCommand(tempFolder, "T7Setup.exe", launcherFolder), false, true);
    std::vector<std::string> log;
    if (iTakeLog(tempFolder + "T7Setup.LOG", 2, log)) {
      FSetupOK = LogLineIs(log[0], SLogOK);
      if (FSetupOK) FNextProgram = log[1];
    }
  }

  // 6. Clean-up; a file that cannot be deleted stays.
  for (int i = 0; i < FTempFiles.Count(); ++i) DeleteFileA((tempFolder + FTempFiles[i]).c_str());

  // 7. Restart, or the follow-up program. Its name is quoted like the
  // installers': it is a full file name that may hold blanks.
  if (FRebootNeeded) {
    if (AskRestart()) {
      TRegistry reg;
      reg.SetRootKey(TRootKey::LocalMachine);
      if (!reg.OpenKey(kRunOnceKey, /*canCreate=*/true))
        throw ERegistryException("Failed to set data for '" + std::string(kRunOnceValue) + "'");
      reg.WriteString(kRunOnceValue, iQuoted(iLauncherFileName()) + " /CONTINUE");
      reg.CloseKey();
      RequestRestart();
    }
  } else if (FSetupOK && !FNextProgram.empty() && ZvFileExists(FNextProgram)) {
    ShowWindow(FHandle, SW_HIDE);
    ZvExecLocalFile(iQuoted(FNextProgram), false, false);
  }
  // 8. The caller ends the launcher.
}

bool TfrmMain::AskRestart() {
  const std::string text =
      "Pro dokončení instalace je zapotřebí restartovat Váš počítač.\r"
      "Přejete si nyní restartovat počítač ?";
  return ConfirmDialog(FApp.Handle(), text);
}

void TfrmMain::FilerExtractFile(TZvArchiveFiler&, const std::string&, bool&) {
  SendMessageW(Progress, PBM_SETPOS, SendMessageW(Progress, PBM_GETPOS, 0, 0) + 1, 0);
}

} // namespace zv
