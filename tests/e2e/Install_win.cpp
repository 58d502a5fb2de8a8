// The whole installation as the launcher runs it: SetupTest.exe (the
// launcher with the restart request recorded instead of carried out) is
// copied onto a medium made by the test, beside a SETUP.ZVA holding stand-in
// installers (tools/standin, copied as hhupd.exe, IBSetup.exe, T7Setup.exe
// and NEXT.EXE). Each stand-in records its command line and folder into one
// record file and writes the log the scenario asks for. The temporary folder
// has a blank in its path, and a decoy program lies at the path an unquoted
// command line would run instead; it must never run. The stand-ins also
// record whether the launcher's window was visible when they started, and a
// window hook (tools/progresshook) records what the launcher asks of its
// progress bar.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2eSupport.h"
#include "setup/InterBaseKeys.h"
#include "streams/ArchiveFiler.h"
#include "support/StandInRecord.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace zv::e2e;
using StandinRun = std::map<std::string, std::string>; // one stand-in run: key -> value

constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Escapes a text for the stand-in's log-text setting.
std::wstring LogText(const std::string& text) {
  std::wstring out;
  for (char c : text) {
    if (c == '\r') out += L"\\r";
    else if (c == '\n') out += L"\\n";
    else if (c == '\x1A') out += L"\\z";
    else if (c == '\\') out += L"\\\\";
    else out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  return out;
}


class Install : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / "zv-install-e2e";
    fs::remove_all(root_);
    medium_ = root_ / "medium";
    temp_ = root_ / "temp dir";
    fs::create_directories(medium_);
    fs::create_directories(temp_);
    bin_ = fs::path(ProgramFolder());
    fs::copy_file(bin_ / "SetupTest.exe", medium_ / "Setup.exe");
    // "<root>\temp dir\hhupd.exe" unquoted would start "<root>\temp.exe".
    fs::copy_file(bin_ / "standin.exe", root_ / "temp.exe");
    keysLock_ = std::make_unique<testing_keys::TInterBaseKeysLock>();
    testing_keys::RemoveInterBaseKeys();
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, "KELMT7Setup");
    env_ = {
        {L"TEMP", temp_.wstring()},
        {L"TMP", temp_.wstring()},
        {L"ZV_STANDIN_RECORD", (root_ / "record.txt").wstring()},
        {L"ZV_RESTART_RECORD", (root_ / "restart.txt").wstring()},
        {L"ZV_STANDIN_IBSETUP_LOG", L"IBSetup.LOG"},
        {L"ZV_STANDIN_T7SETUP_LOG", L"T7Setup.LOG"},
        {L"ZV_PROGRESS_RECORD", (root_ / "progress.txt").wstring()},
    };
  }

  void TearDown() override {
    testing_keys::RemoveInterBaseKeys();
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, "KELMT7Setup");
    keysLock_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // SETUP.ZVA with the four stand-ins and sample files, entries in all.
  void MakeArchive(int entries = 8) {
    TZvArchiveFiler filer((medium_ / "SETUP.ZVA").string(), 0xFFFF);
    const std::string standin = (bin_ / "standin.exe").string();
    for (const char* name : {"hhupd.exe", "IBSetup.exe", "T7Setup.exe", "NEXT.EXE"})
      filer.AddFile(standin, name, /*compress=*/true);
    fs::create_directories(root_ / "samples");
    for (int i = 4; i < entries; ++i) {
      const fs::path sample = root_ / "samples" / ("F" + std::to_string(i) + ".TXT");
      std::ofstream(sample) << "sample file " << i << "\r\n";
      filer.AddFile(sample.string(), "DATA\\F" + std::to_string(i) + ".TXT", i % 2 == 0);
    }
    filer.Close();
  }

  // Registers an InterBase server whose "Version" is version.
  void RegisterServer(const char* version) {
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, testing_keys::kBorlandVersionKey, "Version",
                              REG_SZ, version, static_cast<DWORD>(strlen(version) + 1)),
              ERROR_SUCCESS);
  }

  void Logs(const std::string& ibSetup, const std::string& t7Setup) {
    env_[L"ZV_STANDIN_IBSETUP_LOG_TEXT"] = LogText(ibSetup);
    env_[L"ZV_STANDIN_T7SETUP_LOG_TEXT"] = LogText(t7Setup);
    // An empty text would remove the variable; "no log" is asked for apart.
    if (ibSetup.empty()) env_.erase(L"ZV_STANDIN_IBSETUP_LOG_TEXT");
    if (t7Setup.empty()) env_.erase(L"ZV_STANDIN_T7SETUP_LOG_TEXT");
  }
  void NoLog(const wchar_t* program) { env_[std::wstring(L"ZV_STANDIN_") + program + L"_LOG"] = L"NUL"; }

  std::unique_ptr<TProcess> Start(const std::wstring& args = L"") {
    return std::make_unique<TProcess>((medium_ / "Setup.exe").wstring(), args, env_);
  }

  // Hooks the launcher's window thread with tools/progresshook, which then
  // records every change the launcher asks of its progress bar.
  void WatchProgress(HWND form) {
    FHookLibrary = LoadLibraryW((bin_ / "progresshook.dll").wstring().c_str());
    ASSERT_NE(FHookLibrary, nullptr);
    using TGetHook = HOOKPROC (*)();
    auto getHook = reinterpret_cast<TGetHook>(
        reinterpret_cast<void*>(GetProcAddress(FHookLibrary, "ZvProgressHookProc")));
    ASSERT_NE(getHook, nullptr);
    FHook = SetWindowsHookExW(WH_CALLWNDPROC, getHook(), FHookLibrary,
                              GetWindowThreadProcessId(form, nullptr));
    ASSERT_NE(FHook, nullptr) << GetLastError();
  }

  // The progress bar as the launcher drove it, without the bar's clamping
  // at its maximum: the last range set, and after it the number of changes
  // that advanced the position and the position they lead to.
  struct TProgressSeen {
    int max = -1, advances = 0, position = 0;
  };
  TProgressSeen ProgressSeen() const {
    TProgressSeen seen;
    int step = 10;
    std::ifstream in(root_ / "progress.txt", std::ios::binary);
    std::string op;
    while (in >> op) {
      int a = 0, b = 0;
      if (op == "SETRANGE") {
        in >> a >> b;
        seen = TProgressSeen{b, 0, a};
      } else if (op == "SETSTEP") {
        in >> step;
      } else {
        int to = seen.position;
        if (op == "SETPOS") in >> to;
        else if (op == "DELTAPOS") in >> a, to += a;
        else if (op == "STEPIT") to += step;
        if (to > seen.position) ++seen.advances;
        seen.position = to;
      }
    }
    return seen;
  }

  // Presses "Instalovat" as the user does; the click runs the whole
  // installation inside the launcher, so it is posted, not sent.
  static void PressInstall(TProcess& setup, HWND* formOut = nullptr) {
    HWND form = setup.WaitWindow(L"TfrmMain", kStartTimeout);
    ASSERT_NE(form, nullptr);
    HWND install = Child(form, L"Button", L"Instalovat");
    ASSERT_NE(install, nullptr);
    if (formOut) *formOut = form;
    PostMessageW(form, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(install));
  }

  // The stand-in runs recorded so far, in start order.
  std::vector<StandinRun> Runs() const {
    std::map<int, StandinRun> byOrder;
    std::ifstream in(root_ / "record.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto blank = line.find(' '), eq = line.find('=');
      if (blank == std::string::npos || eq == std::string::npos || eq < blank) continue;
      byOrder[std::stoi(line.substr(0, blank))][line.substr(blank + 1, eq - blank - 1)] =
          line.substr(eq + 1);
    }
    std::vector<StandinRun> runs;
    for (auto& [order, run] : byOrder) runs.push_back(run);
    return runs;
  }

  // The programs of the recorded runs, in order, once count runs have ended
  // (or after kEndTimeout).
  std::vector<std::string> Programs(std::size_t count) const {
    std::vector<StandinRun> runs;
    for (DWORD waited = 0; waited < kEndTimeout; waited += 100) {
      runs = Runs();
      std::size_t ended = 0;
      for (const auto& r : runs) ended += r.count("end");
      if (ended >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::string> programs;
    for (const auto& r : runs) programs.push_back(r.at("program"));
    return programs;
  }

  std::string TempFolder() const { return temp_.string() + "\\"; }
  std::string MediumFolder() const { return medium_.string() + "\\"; }

  bool RestartRequested() const { return fs::exists(root_ / "restart.txt"); }

  std::string RunOnceValue() const {
    char data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, "KELMT7Setup", RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
      return "";
    return data;
  }

  fs::path root_, medium_, temp_, bin_;
  std::map<std::wstring, std::wstring> env_;
  std::unique_ptr<testing_keys::TInterBaseKeysLock> keysLock_;

private:
  HMODULE FHookLibrary = nullptr;
  HHOOK FHook = nullptr;

public:
  ~Install() override {
    if (FHook) UnhookWindowsHookEx(FHook);
    if (FHookLibrary) FreeLibrary(FHookLibrary);
  }
};

// Presses a key in the window that has the focus in a dialog of another
// process, as the dialog's keyboard handling sees it.
void PressKey(HWND control, WPARAM key) {
  PostMessageW(control, WM_KEYDOWN, key, 1);
  PostMessageW(control, WM_KEYUP, key, 0xC0000001);
}

TEST_F(Install, RunsTheInstallersInOrderWithQuotedProgramPaths) {
  MakeArchive();
  const std::string next = TempFolder() + "NEXT.EXE";
  Logs("OK\r\n", "OK\r\n" + next + "\r\n");
  auto setup = Start();
  PressInstall(*setup);
  EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);

  ASSERT_EQ(Programs(4), (std::vector<std::string>{"HHUPD", "IBSETUP", "T7SETUP", "NEXT"}));
  const auto runs = Runs();
  const std::string source = "\"" + MediumFolder() + "\"";
  EXPECT_EQ(runs[0].at("cmdline"), "\"" + TempFolder() + "hhupd.exe\" /Q");
  EXPECT_EQ(runs[1].at("cmdline"), "\"" + TempFolder() + "IBSetup.exe\" " + source);
  EXPECT_EQ(runs[2].at("cmdline"), "\"" + TempFolder() + "T7Setup.exe\" " + source);
  EXPECT_EQ(runs[3].at("cmdline"), "\"" + next + "\"");
  for (const auto& run : runs) {
    EXPECT_EQ(run.at("cwd") + (run.at("cwd").back() == '\\' ? "" : "\\"), TempFolder())
        << run.at("program");
    EXPECT_EQ(run.at("startup"), "0x41,1") << run.at("program");
  }
  // The window stays during the help update and is hidden from the first
  // setup on; the follow-up program may find the launcher already ended.
  EXPECT_EQ(runs[0].at("launcher"), "visible");
  EXPECT_EQ(runs[1].at("launcher"), "hidden");
  EXPECT_EQ(runs[2].at("launcher"), "hidden");
  EXPECT_NE(runs[3].at("launcher"), "visible");
  // Each setup ran after the one before had ended.
  for (std::size_t i = 1; i < 3; ++i)
    EXPECT_GE(std::stoll(runs[i].at("start")), std::stoll(runs[i - 1].at("end")));
  // Every entry was unpacked; the logs were read and deleted.
  EXPECT_TRUE(fs::exists(temp_ / "DATA" / "F7.TXT"));
  EXPECT_FALSE(fs::exists(temp_ / "IBSetup.LOG"));
  EXPECT_FALSE(fs::exists(temp_ / "T7Setup.LOG"));
  EXPECT_FALSE(RestartRequested());
}

TEST_F(Install, SwitchesAndInterBaseStateDecideTheSteps) {
  MakeArchive();
  struct Case {
    const char* label;
    const wchar_t* args;
    const char* serverVersion; // null: none registered
    std::string ibLog;
    std::vector<std::string> programs;
  } cases[] = {
      {"no help update", L"/NOHELPUPDATE", nullptr, "OK\r\n", {"IBSETUP", "T7SETUP"}},
      {"server 6 registered", L"", "WI-V6.0.1.6", "", {"HHUPD", "T7SETUP"}},
      {"ok in lower case", L"/nohelpupdate", "WI-V5.6.0.29", "ok", {"IBSETUP", "T7SETUP"}},
      {"OK with a blank is not OK", L"/NOHELPUPDATE", nullptr, "OK \r\n", {"IBSETUP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_keys::RemoveInterBaseKeys();
    if (c.serverVersion) RegisterServer(c.serverVersion);
    fs::remove(root_ / "record.txt");
    Logs(c.ibLog, "OK\r\n");
    auto setup = Start(c.args);
    PressInstall(*setup);
    EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);
    EXPECT_EQ(Programs(c.programs.size()), c.programs);
    EXPECT_FALSE(RestartRequested());
  }
}

TEST_F(Install, NoInterBaseLogMeansNeitherProductNorQuestion) {
  MakeArchive();
  NoLog(L"IBSETUP");
  Logs("", "OK\r\n");
  auto setup = Start(L"/NOHELPUPDATE");
  PressInstall(*setup);
  EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);
  EXPECT_EQ(Programs(1), std::vector<std::string>{"IBSETUP"});
  EXPECT_FALSE(RestartRequested());
}

TEST_F(Install, FollowUpProgramOnlyWhenItsExactFileExists) {
  MakeArchive();
  const std::string next = TempFolder() + "NEXT.EXE";
  struct Case {
    const char* label;
    std::string t7Log;
    bool started;
  } cases[] = {
      {"existing program, Ctrl-Z after it", "OK\r\n" + next + "\x1A", true},
      {"missing file", "OK\r\n" + TempFolder() + "MISSING.EXE\r\n", false},
      {"empty second line", "OK\r\n\r\n", false},
      {"program with arguments", "OK\r\n" + next + " /X\r\n", false},
      {"setup failed", "FAILED\r\n" + next + "\r\n", false},
  };
  // The follow-up program takes its time: the launcher must have ended
  // before it does.
  env_[L"ZV_STANDIN_NEXT_SLEEP"] = L"5000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(root_ / "record.txt");
    Logs("OK\r\n", c.t7Log);
    auto setup = Start(L"/NOHELPUPDATE");
    PressInstall(*setup);
    EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);
    const long long launcherEnded = test::NowMs();
    std::vector<std::string> expected{"IBSETUP", "T7SETUP"};
    if (c.started) expected.push_back("NEXT");
    if (!c.started) std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(Programs(expected.size()), expected);
    if (c.started) {
      const StandinRun next = Runs().back();
      EXPECT_NE(next.at("launcher"), "visible"); // hidden, or already ended
      EXPECT_LT(launcherEnded, std::stoll(next.at("end"))); // not waited for
    }
  }
}

// The restart question: its text, caption and buttons; the progress bar
// behind it shows that every one of the 25 entries advanced it once.
TEST_F(Install, RebootAsksAndYesSchedulesTheContinuation) {
  MakeArchive(25);
  Logs("REBOOT\r\n", "OK\r\n");
  auto setup = Start(L"/NOHELPUPDATE");
  HWND form = setup->WaitWindow(L"TfrmMain", kStartTimeout);
  ASSERT_NE(form, nullptr);
  WatchProgress(form);
  PressInstall(*setup);
  HWND box = setup->WaitWindow(L"#32770", kEndTimeout, L"Confirm");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(Child(box, L"Static",
                  L"Pro dokončení instalace je zapotřebí restartovat Váš počítač.\r"
                  L"Přejete si nyní restartovat počítač ?"),
            nullptr);
  HWND yes = Child(box, L"Button", L"&Yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_NE(Child(box, L"Button", L"&No"), nullptr);
  EXPECT_EQ(GetWindowLongW(yes, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);

  HWND progress = Child(form, PROGRESS_CLASSW, nullptr);
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 25);
  EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 25);
  const TProgressSeen seen = ProgressSeen();
  EXPECT_EQ(seen.max, 25);
  EXPECT_EQ(seen.advances, 25);
  EXPECT_EQ(seen.position, 25);
  EXPECT_FALSE(IsWindowVisible(form));

  EXPECT_EQ(Programs(1), std::vector<std::string>{"IBSETUP"}); // no product setup yet
  PressKey(yes, VK_RETURN); // Enter answers Yes
  EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);
  EXPECT_TRUE(RestartRequested());
  EXPECT_EQ(RunOnceValue(), "\"" + MediumFolder() + "Setup.exe\" /CONTINUE");

  // After the restart: the server is registered, the launcher continues by
  // itself and runs the product setup.
  RegisterServer("WI-V6.0.1.6");
  fs::remove(root_ / "record.txt");
  auto again = Start(L"/CONTINUE /NOHELPUPDATE");
  EXPECT_EQ(again->WaitExit(kEndTimeout), 0);
  EXPECT_EQ(Programs(1), std::vector<std::string>{"T7SETUP"});
}

TEST_F(Install, RebootDeclinedEndsWithoutRestartOrFollowUp) {
  MakeArchive();
  Logs("REBOOT\r\n", "OK\r\n" + TempFolder() + "NEXT.EXE\r\n");
  auto setup = Start(L"/NOHELPUPDATE");
  PressInstall(*setup);
  HWND box = setup->WaitWindow(L"#32770", kEndTimeout, L"Confirm");
  ASSERT_NE(box, nullptr);
  HWND yes = Child(box, L"Button", L"&Yes");
  ASSERT_NE(yes, nullptr);
  PressKey(yes, VK_ESCAPE); // Esc answers No, though Yes has the focus
  EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Programs(1), std::vector<std::string>{"IBSETUP"});
  EXPECT_FALSE(RestartRequested());
  EXPECT_EQ(RunOnceValue(), "");
}

// Archive errors end the sequence in the error box; nothing is started and
// the launcher stays until the user closes it.
TEST_F(Install, ArchiveErrorsShowTheErrorBoxAndStartNothing) {
  struct Case {
    const char* label;
    std::string archive; // bytes of SETUP.ZVA; "-" for none
    const wchar_t* message;
  } cases[] = {
      {"missing archive", "-", L"Stream read error."},
      {"cut directory", std::string(300, '\0'), L"Stream read error."},
      // The text comes from the message catalogue that ships beside Setup.exe.
      {"entry data past the end", "",
       L"(7713) Archiv je poškozen: data souboru \"HHUPD.EXE\" leží mimo archiv."},
  };
  fs::copy_file(bin_ / "Error.TXT", medium_ / "Error.TXT");
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(medium_ / "SETUP.ZVA");
    if (c.archive.empty()) {
      MakeArchive();
      fs::resize_file(medium_ / "SETUP.ZVA", 2000); // the stand-ins' data is cut off
    } else if (c.archive != "-") {
      std::ofstream(medium_ / "SETUP.ZVA", std::ios::binary) << c.archive;
    }
    fs::remove(root_ / "record.txt");
    Logs("OK\r\n", "OK\r\n");
    auto setup = Start();
    HWND form = nullptr;
    PressInstall(*setup, &form);
    HWND box = setup->WaitWindow(L"#32770", kEndTimeout, L"KELM T7 Setup");
    ASSERT_NE(box, nullptr);
    if (c.message) {
      EXPECT_NE(Child(box, L"Static", c.message), nullptr);
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(setup->Running()); // the termination request was not reached
    EXPECT_FALSE(fs::exists(root_ / "record.txt"));
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(setup->WaitExit(kEndTimeout), 0);
  }
}


// A missing archive on a read-only medium (a CD): the filer cannot create
// the empty archive, and the error box names the file. The medium is a
// read-only mount made by the CTest fixture e2e_readonly_medium_up.
TEST(InstallReadOnlyMedium, MissingArchiveShowsCannotCreateFile) {
  const fs::path medium = fs::path(ProgramFolder()).parent_path().parent_path() / "e2e-readonly";
  if (!fs::exists(medium / "Setup.exe"))
    GTEST_SKIP() << "no read-only medium (made by the CTest fixture, which needs mount rights)";
  const fs::path temp = fs::temp_directory_path() / "zv-install-e2e-ro";
  fs::create_directories(temp);
  TProcess setup((medium / "Setup.exe").wstring(), L"",
                 {{L"TEMP", temp.wstring()}, {L"TMP", temp.wstring()}});
  HWND form = setup.WaitWindow(L"TfrmMain", kStartTimeout);
  ASSERT_NE(form, nullptr);
  PostMessageW(form, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(Child(form, L"Button", L"Instalovat")));
  HWND box = setup.WaitWindow(L"#32770", kEndTimeout, L"KELM T7 Setup");
  ASSERT_NE(box, nullptr);
  const std::wstring expected = L"Cannot create file " + (medium / "SETUP.ZVA").wstring() + L".";
  EXPECT_NE(Child(box, L"Static", expected.c_str()), nullptr);
  EXPECT_FALSE(fs::exists(medium / "SETUP.ZVA"));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(setup.WaitExit(kEndTimeout), 0);
  std::error_code ignored;
  fs::remove_all(temp, ignored);
}

} // namespace
} // namespace zv
