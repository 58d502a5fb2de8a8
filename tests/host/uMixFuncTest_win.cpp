// The message box and the scrambler key setting on the real platform (Wine in
// the test runs). The box is inspected and answered from a second thread
// while ZvMessageBox waits on this one.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/uFunc.h"
#include "host/uMixFunc.h"
#include "rtl/Registry.h"

namespace zv {
namespace {

// The helper thread fills these fields and the test reads them only after join, which orders the
// writes before the reads.
struct TBoxSeen {
  bool found = false;
  std::wstring title;
  std::wstring text;
  // Indexed directly by control id, so slot 0 stays unused.
  bool visible[8] = {}; // by button id 1..7
  int defaultId = 0;
  bool informationIcon = false;
};

// Waits for the box titled `title`, notes what it shows and presses `answer`.
std::thread AnswerBox(const std::wstring& title, int answer, TBoxSeen& seen) {
  // title and answer are copied because the thread outlives this call; seen is held by reference
  // and must outlive the join.
  return std::thread([title, answer, &seen] {
    HWND box = nullptr;
    // Polls up to 200 times at 50 ms, about 10 s, for a dialog-class window with this exact title;
    // if none appears, found stays false.
    for (int i = 0; i < 200 && !box; ++i) {
      box = FindWindowW(L"#32770", title.c_str());
      if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!box) return;
    seen.found = true;
    wchar_t buf[256] = {};
    GetWindowTextW(box, buf, 256);
    seen.title = buf;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t cls[32] = {};
      GetClassNameW(child, cls, 32);
      const int id = GetDlgCtrlID(child);
      if (lstrcmpiW(cls, L"Button") == 0 && id >= 1 && id <= 7) {
        seen.visible[id] = IsWindowVisible(child) != 0;
        // The low four style bits hold the button type, and BS_DEFPUSHBUTTON marks the default
        // button.
        if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) seen.defaultId = id;
      } else if (lstrcmpiW(cls, L"Static") == 0) {
        HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        if (icon && icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32516)) /* IDI_INFORMATION */) seen.informationIcon = true;
        wchar_t text[256] = {};
        GetWindowTextW(child, text, 256);
        // The icon's static has no text, so only a non-empty static is taken as the message.
        if (text[0]) seen.text = text;
      }
    }
    // Posting, rather than sending, keeps this thread from blocking on the box's thread; the
    // WM_COMMAND with BN_CLICKED acts as a click on that button.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
  });
}

TEST(MessageBoxWin, YesNoWithNoAsDefaultShowsCzechTextsAndReturnsThePressedButton) {
  TBoxSeen seen;
  std::thread helper = AnswerBox(L"Otázka č. 1", IDNO, seen);
  // The UTF-8 title and text must come out as the wide strings checked below, so Czech letters
  // survive the conversion.
  const int result = ZvMessageBox("Otázka č. 1", "Příliš žluťoučký kůň?", 3, 3, 2, 0, false);
  helper.join();
  ASSERT_TRUE(seen.found);
  // 7 is IDNO, the pressed button, so the result is the platform's id of that button.
  EXPECT_EQ(result, 7);
  EXPECT_EQ(seen.title, L"Ot\u00E1zka \u010D. 1");
  EXPECT_EQ(seen.text, L"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148?");
  EXPECT_TRUE(seen.visible[IDYES]);
  EXPECT_TRUE(seen.visible[IDNO]);
  EXPECT_FALSE(seen.visible[IDOK]);
  EXPECT_FALSE(seen.visible[IDCANCEL]);
  EXPECT_EQ(seen.defaultId, IDNO);
  EXPECT_TRUE(seen.informationIcon);
}

TEST(MessageBoxWin, ShowMessageHasOnlyOK) {
  TBoxSeen seen;
  std::thread helper = AnswerBox(L"Zpráva", IDOK, seen);
  const int result = ZvShowMessage("Zpráva", "Hotovo", 0, true);
  helper.join();
  ASSERT_TRUE(seen.found);
  // 1 is IDOK, the only button shown.
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(seen.visible[IDOK]);
  for (int id : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
    EXPECT_FALSE(seen.visible[id]) << id;
  EXPECT_EQ(seen.text, L"Hotovo");
}

// Fixture: a registry key of its own for the scrambler settings, removed
// before and after each test.
class ScramblerKeyWin : public ::testing::Test {
protected:
  static constexpr const char* kPath = "Software\\ORTEL a.s.\\ZarvikTest\\ScramblerKey";
  void SetUp() override {
    FSaved = ZvScramblerKey();
    // Deletes anything left from an earlier run, then creates the key empty; the ASSERT stops the
    // test if it cannot be created.
    Remove();
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(kPath, true));
  }
  void TearDown() override {
    Remove();
    ZvSetScramblerKey(FSaved);
  }
  void Remove() {
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    reg.DeleteKey(kPath);
  }
  TRegistry& Key() {
    FReg.SetRootKey(TRootKey::CurrentUser);
    // Opens without creating, relying on SetUp having made the key.
    FReg.OpenKey(kPath, false);
    return FReg;
  }
  TZvScramblerKey FSaved{};
  TRegistry FReg;
};

TEST_F(ScramblerKeyWin, ReadsTheThreeValues) {
  Key().WriteInteger("ScramblerStartKey", 1);
  Key().WriteInteger("ScramblerMultiplier", 65535);
  Key().WriteInteger("ScramblerAddend", 0);
  // 65535 and 0 lie within the 16-bit range and are taken as stored.
  ZvLoadScramblerKey(kPath);
  const TZvScramblerKey k = ZvScramblerKey();
  EXPECT_EQ(k.StartKey, 1);
  EXPECT_EQ(k.Multiplier, 65535);
  EXPECT_EQ(k.Addend, 0);
  EXPECT_EQ(ZvDecrypt(ZvEncrypt("heslo")), "heslo");
}

TEST_F(ScramblerKeyWin, UnusableValuesKeepTheBuiltInOnes) {
  // 65536 is out of the 16-bit range, -1 is negative and the addend is stored as a string, so each
  // falls back to its built-in value and replaces the {1, 2, 3} set below.
  Key().WriteInteger("ScramblerStartKey", 65536);
  Key().WriteInteger("ScramblerMultiplier", -1);
  Key().WriteString("ScramblerAddend", "7");
  ZvSetScramblerKey({1, 2, 3});
  ZvLoadScramblerKey(kPath);
  const TZvScramblerKey k = ZvScramblerKey();
  EXPECT_EQ(k.StartKey, ZvDefaultScramblerKey.StartKey);
  EXPECT_EQ(k.Multiplier, ZvDefaultScramblerKey.Multiplier);
  EXPECT_EQ(k.Addend, ZvDefaultScramblerKey.Addend);
}

} // namespace
} // namespace zv
