// The launcher's main window in this process: switches, the continue
// message, the keyboard, the single start of the installation and the
// error box. The installation itself is replaced by a counting stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "setup/InterBaseKeys.h"
#include "setup/fMain.h"
#include "setup/uApplication.h"

namespace zv {
namespace {

// A switch counts only as a whole argument starting with a slash, in any case. Suffixes, other
// prefixes and two switches in one argument do not count, and repeats do no harm.
TEST(SetupSwitches, OnlyWholeSlashFormsCountInAnyAsciiCase) {
  struct Case {
    std::vector<std::string> params;
    bool cont, noHelp;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"/CONTINUE"}, true, false},
      {{"/continue"}, true, false},
      {{"/Continue"}, true, false},
      {{"-continue"}, false, false},
      {{"continue"}, false, false},
      {{"/CONTINUE:1"}, false, false},
      {{"/CONTINUE /NOHELPUPDATE"}, false, false},
      {{"/nohelpupdate"}, false, true},
      {{"/NOHELPUPDATE", "/x", "/CONTINUE", "/continue"}, true, true},
      {{"/CONTINUE", "/NoHelpUpdate", "/NOHELPUPDATE"}, true, true},
      {{"/", "", "/CONTINU", "/CONTINUEE"}, false, false},
  };
  for (const auto& c : cases) {
    // The flags are globals, so each row clears them first and the test clears them again at the
    // end.
    ContinueAfterRestart = NoHelpUpdate = false;
    ReadSwitches(c.params);
    EXPECT_EQ(ContinueAfterRestart, c.cont) << ::testing::PrintToString(c.params);
    EXPECT_EQ(NoHelpUpdate, c.noHelp) << ::testing::PrintToString(c.params);
  }
  ContinueAfterRestart = NoHelpUpdate = false;
}

// A full stop is added unless the text already ends in a full stop or an exclamation mark. Empty
// text stays empty.
TEST(SetupErrorBox, TextEndsWithFullStopLikeThePlatformBox) {
  const std::pair<const char*, const char*> cases[] = {
      {"Stream read error", "Stream read error."},
      {"Cannot create file D:\\SETUP.ZVA", "Cannot create file D:\\SETUP.ZVA."},
      {"Already ends.", "Already ends."},
      {"(7700) Chyba!", "(7700) Chyba!"},
      {"", ""},
  };
  for (const auto& [message, shown] : cases)
    EXPECT_EQ(ExceptionText(Exception(message)), shown) << message;
}

// The longest wait for something that is due (the 32-bit build runs under
// processor emulation); waits that expect nothing to happen stay short.
constexpr int kWait = 60000;

// The window with the installation replaced by a counter.
class TTestForm : public TfrmMain {
public:
  using TfrmMain::TfrmMain;
  // Counts calls to RunInstallation. body runs inside that call, so a test can make it throw.
  int runs = 0;
  std::function<void()> body;
  HWND InstallButton() const { return btnInstall; }
  HWND CancelButton() const { return btnCancel; }
  HWND VersionLabel() const { return lblVersion; }

protected:
  void RunInstallation() override {
    ++runs;
    if (body) body();
  }
};

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ContinueAfterRestart = NoHelpUpdate = false;
    // Errors reported through the application are collected as the text ExceptionText gives, so
    // tests can compare what would be shown.
    app.OnException = [this](const std::exception& e) { errors.push_back(ExceptionText(e)); };
  }
  void TearDown() override { ContinueAfterRestart = false; }

  // Handles what is pending, then messages for up to ms milliseconds or
  // until the quit message.
  static void Pump(TApplication& a, int ms) {
    // The unsigned difference cast to int stays correct when the tick counter wraps around.
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
      a.ProcessMessages();
      Sleep(10);
    } while (!a.Terminated() && static_cast<int>(end - GetTickCount()) > 0);
  }
  void Pump(int ms) { Pump(app, ms); }

  static std::wstring Text(HWND wnd) {
    wchar_t buf[256] = {};
    GetWindowTextW(wnd, buf, 256);
    return buf;
  }

  // Declared before app, so the lock is taken before the application and any window exist, and it
  // is released after them.
  testing_keys::TInterBaseKeysLock keysLock; // the window reads them
  TApplication app;
  std::vector<std::string> errors;
};

// Without the continue switch nothing runs within 500 ms, and the window stays open showing its
// button and label.
TEST_F(MainWindowTest, WithoutContinueNothingStartsByItself) {
  TTestForm form(app);
  form.Show();
  Pump(500);
  EXPECT_EQ(form.runs, 0);
  EXPECT_FALSE(app.Terminated());
  EXPECT_TRUE(IsWindowVisible(form.InstallButton()));
  EXPECT_EQ(Text(form.VersionLabel()), L"Verze 2.01.22");
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, ContinueStartsTheInstallationOnceAndEnds) {
  // With the switch set, showing the window is enough: the installation runs once, then the
  // application ends with code 0.
  ContinueAfterRestart = true;
  TTestForm form(app);
  form.Show();
  Pump(kWait);
  EXPECT_EQ(form.runs, 1);
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(app.ExitCode(), 0);

  // Later continue messages, activations and clicks find it started.
  SendMessageW(form.Handle(), WM_ZVCONTINUE, 0, 0);
  // Sent rather than posted, so each one is handled at once even though the loop has ended.
  SendMessageW(form.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessageW(form.InstallButton(), BM_CLICK, 0, 0);
  form.btnInstallClick();
  EXPECT_EQ(form.runs, 1);
}

TEST_F(MainWindowTest, ContinueMessageClicksEvenWhenButtonIsHidden) {
  TTestForm form(app);
  form.Show();
  ShowWindow(form.InstallButton(), SW_HIDE);
  SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDC_INSTALL, BN_CLICKED),
               reinterpret_cast<LPARAM>(form.InstallButton()));
  EXPECT_EQ(form.runs, 0); // a hidden button is out of the user's reach
  // Posted so it is handled inside Pump, where the window's message loop runs.
  PostMessageW(form.Handle(), WM_ZVCONTINUE, 0, 0);
  Pump(kWait);
  EXPECT_EQ(form.runs, 1);
}

TEST_F(MainWindowTest, KeysButtonsAndClosingEndTheLauncher) {
  // Enter on Instalovat runs the installation once. Enter on a focused Konec, Esc, a click on
  // Konec, or closing the window or the application ends the launcher without running it.
  enum class Action { EnterOnInstall, EnterOnCancel, EscOnInstall, ClickCancel, CloseForm, CloseApp };
  struct Case {
    const char* name;
    Action action;
    int runs;
  };
  const Case cases[] = {
      {"Enter on Instalovat", Action::EnterOnInstall, 1},
      {"Enter on a focused Konec", Action::EnterOnCancel, 0},
      {"Esc", Action::EscOnInstall, 0},
      {"click on Konec", Action::ClickCancel, 0},
      {"closing the window", Action::CloseForm, 0},
      {"closing from the task-bar", Action::CloseApp, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own application, so a Terminated state does not carry over to the next
    // row.
    TApplication local;
    TTestForm form(local);
    form.Show();
    auto key = [&](HWND target, WPARAM vk) {
      SetFocus(target);
      PostMessageW(target, WM_KEYDOWN, vk, 1);
      // In a key-up lParam, 0xC0000001 sets the previous-state and transition bits with a repeat
      // count of 1.
      PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
    };
    switch (c.action) {
    case Action::EnterOnInstall: key(form.InstallButton(), VK_RETURN); break;
    case Action::EnterOnCancel: key(form.CancelButton(), VK_RETURN); break;
    case Action::EscOnInstall: key(form.InstallButton(), VK_ESCAPE); break;
    case Action::ClickCancel: SendMessageW(form.CancelButton(), BM_CLICK, 0, 0); break;
    case Action::CloseForm: PostMessageW(form.Handle(), WM_CLOSE, 0, 0); break;
    case Action::CloseApp: PostMessageW(local.Handle(), WM_CLOSE, 0, 0); break;
    }
    Pump(local, kWait);
    EXPECT_TRUE(local.Terminated());
    EXPECT_EQ(local.ExitCode(), 0);
    EXPECT_EQ(form.runs, c.runs);
  }
}

TEST_F(MainWindowTest, ErrorInHandlerIsReportedAndTheLoopGoesOn) {
  TTestForm form(app);
  // The read error is thrown inside the installation run, reported with its full stop, and the
  // message loop keeps going.
  form.body = [] { RaiseReadError(); };
  form.Show();
  PostMessageW(form.Handle(), WM_ZVCONTINUE, 0, 0);
  Pump(500);
  EXPECT_EQ(errors, std::vector<std::string>{"Stream read error."});
  EXPECT_FALSE(app.Terminated()); // the end of the sequence was not reached
  // Cancel still ends the application after the error.
  SendMessageW(form.CancelButton(), BM_CLICK, 0, 0);
  Pump(kWait);
  EXPECT_TRUE(app.Terminated());
}

// A number in place of the version text is reported while the window is being built. IBState reads
// 0, and the window still shows.
TEST_F(MainWindowTest, NonTextInterBaseVersionIsReportedAndWindowStillOpens) {
  testing_keys::RemoveInterBaseKeys();
  ASSERT_TRUE(testing_keys::PutNonTextBorlandVersion());
  {
    // The inner scope destroys the window before the keys are removed.
    TTestForm form(app);
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid data type for 'Version'"});
    EXPECT_EQ(form.IBState(), 0);
    form.Show();
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    EXPECT_EQ(Text(form.VersionLabel()), L"Verze 2.01.22");
  }
  testing_keys::RemoveInterBaseKeys();
}

} // namespace
} // namespace zv
