// The debug channel between two real processes: zvdbgview as the viewer and
// dbgclient as a framework program, both lying beside this test program.
// The viewer's output file is read back line by line (tab-separated: time,
// program, category, type, text).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "host/Paths.h"
#include "host/Processes.h"
#include "rtl/Registry.h"
#include "rtl/WideText.h"

namespace {

using zv::e2e::TProcess;
using zv::e2e::TStdio;

std::string TempFile(const std::string& tag) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + "zvdbg-" + tag + "-" + std::to_string(GetCurrentProcessId()) + ".txt";
}

bool WaitUntil(const std::function<bool()>& done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(50);
  }
  return true;
}

HWND ViewerWindow() { return FindWindowA("TfrmDebugger", nullptr); }

// Closes a viewer left by an earlier run, so that the next one can start.
void CloseAnyViewer() {
  if (HWND wnd = ViewerWindow()) {
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    WaitUntil([] { return ViewerWindow() == nullptr; }, 20000);
  }
}

// A manual-reset event named for this test process.
class TEvent {
public:
  explicit TEvent(const std::string& tag)
      : FName("zvdbg-" + tag + "-" + std::to_string(GetCurrentProcessId())),
        FHandle(CreateEventA(nullptr, TRUE, FALSE, FName.c_str())) {}
  ~TEvent() { CloseHandle(FHandle); }
  const std::string& Name() const { return FName; }
  bool Wait(DWORD ms) const { return WaitForSingleObject(FHandle, ms) == WAIT_OBJECT_0; }
  void Set() const { SetEvent(FHandle); }

private:
  std::string FName;
  HANDLE FHandle;
};

struct TLine {
  std::string program, category, type, text;
};

std::vector<TLine> ReadViewerOutput(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<TLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    f.resize(5);
    lines.push_back({f[1], f[2], f[3], f[4]});
  }
  return lines;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

class DebuggerEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    CloseAnyViewer();
    DeleteFileA(FOut.c_str());
  }
  void TearDown() override {
    CloseAnyViewer();
    DeleteFileA(FOut.c_str());
  }

  std::unique_ptr<TProcess> StartViewer() {
    auto viewer = std::make_unique<TProcess>(zv::WideFromCP1250(FFolder + "zvdbgview.exe"),
                                             zv::WideFromCP1250("--hidden --out " + Quote(FOut)),
                                             std::map<std::wstring, std::wstring>{}, TStdio::Piped);
    EXPECT_TRUE(viewer->Started()) << "zvdbgview.exe: error " << viewer->StartError();
    EXPECT_TRUE(WaitUntil([] { return ViewerWindow() != nullptr; }, 60000));
    return viewer;
  }

  std::unique_ptr<TProcess> StartClient(const std::string& steps) {
    auto client = std::make_unique<TProcess>(zv::WideFromCP1250(FFolder + "dbgclient.exe"), zv::WideFromCP1250(steps));
    EXPECT_TRUE(client->Started()) << "dbgclient.exe: error " << client->StartError();
    return client;
  }

  // The folder of this test program; the programs of the build lie there.
  std::string FFolder = zv::ZvExtractFilePath(zv::ZvGetDLLName(nullptr));
  std::string FOut = TempFile("view");
};

// Every category switched on; a later "disable" is refused, since a name may
// stand for another category's number, and switches nothing.
TEST_F(DebuggerEndToEnd, ViewerGetsTheSessionAndEveryCategory) {
  TEvent roundOne("r1"), go("go");
  auto viewer = StartViewer();
  auto client = StartClient("category Alpha \"Alpha things\" category Beta \"Beta things\""
                            " error Alpha a1 error Beta b1 signal " + roundOne.Name() +
                            " wait " + go.Name() + " error Alpha a2 error Beta b2");
  ASSERT_TRUE(roundOne.Wait(60000));
  EXPECT_EQ(viewer->Command("disable Beta"),
            "error disable Beta: categories are not switched by name");
  go.Set();
  ASSERT_EQ(client->WaitExit(60000), 0);
  EXPECT_EQ(viewer->Command("quit"), "ok quit");
  ASSERT_EQ(viewer->WaitExit(20000), 0);

  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 6u);
  const std::string program = FFolder + "dbgclient.exe";
  std::string escaped; // the text column writes a backslash as two
  for (char c : program) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(lines[0].text, escaped);
  for (const TLine& l : lines) EXPECT_EQ(l.program, program);
  EXPECT_EQ(lines[0].category + " " + lines[0].type, "- 100");
  EXPECT_EQ(lines[1].category + " " + lines[1].type, "- 101");
  EXPECT_EQ(lines[1].text,
            "General=All nonspecific messages\\r\\nuObjects=Object Manager\\r\\nAlpha=Alpha things\\r\\nBeta=Beta things\\r\\n");
  const std::string sent[][2] = {{"Alpha", "a1"}, {"Beta", "b1"}, {"Alpha", "a2"}, {"Beta", "b2"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[2 + i].category, sent[i][0]);
    EXPECT_EQ(lines[2 + i].type, "3");
    EXPECT_EQ(lines[2 + i].text, sent[i][1]);
  }
}

// The sections list has no line for a category with an empty description and
// one line for two categories of one name, so line N is not category N. The
// viewer labels by the list only until a packet comes from beyond it, and
// switches nothing by name.
TEST_F(DebuggerEndToEnd, ShortSectionsListLabelsNumbersAndSwitchesNothing) {
  TEvent roundOne("r1s"), go("gos");
  auto viewer = StartViewer();
  // Numbers: General 0, uObjects 1, Alpha 2, Gone 3, Beta 4, ALPHA 5.
  auto client = StartClient("category Alpha A category Gone \"\" category Beta B category ALPHA A2"
                            " error Alpha a1 error Beta b1 error Gone g1 error ALPHA x1 signal " +
                            roundOne.Name() + " wait " + go.Name() + " error Alpha a2");
  ASSERT_TRUE(roundOne.Wait(60000));
  EXPECT_EQ(viewer->Command("disable Alpha"),
            "error disable Alpha: categories are not switched by name");
  go.Set();
  ASSERT_EQ(client->WaitExit(60000), 0);
  EXPECT_EQ(viewer->Command("quit"), "ok quit");
  ASSERT_EQ(viewer->WaitExit(20000), 0);

  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1].text, "General=All nonspecific messages\\r\\nuObjects=Object Manager\\r\\n"
                           "Alpha=A2\\r\\nBeta=B\\r\\n");
  const std::string seen[][2] = {
      {"Alpha", "a1"}, // before anything showed the list to be short
      {"#4", "b1"},    // Beta, beyond the list's four lines: it had no line of its own
      {"#3", "g1"},    // Gone, which line 3 ("Beta") would have mislabelled
      {"#5", "x1"},
      {"#2", "a2"}, // "disable Alpha" switched nothing
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[2 + i].category, seen[i][0]) << i;
    EXPECT_EQ(lines[2 + i].text, seen[i][1]) << i;
  }
}

// --only Beta with a list whose line 3 ("Beta") is the number of "Gone": the
// viewer cannot tell which number is Beta's, so it switches on nothing
// (Gone's packet would have come labelled "Beta") and says so.
TEST_F(DebuggerEndToEnd, OnlyWithCategoriesThatCannotBeToldApartSwitchesNothing) {
  auto viewer = std::make_unique<TProcess>(
      zv::WideFromCP1250(FFolder + "zvdbgview.exe"),
      zv::WideFromCP1250("--hidden --only Beta --out " + Quote(FOut)),
      std::map<std::wstring, std::wstring>{}, TStdio::Piped);
  ASSERT_TRUE(viewer->Started());
  ASSERT_TRUE(WaitUntil([] { return ViewerWindow() != nullptr; }, 60000));
  // Numbers: General 0, uObjects 1, Alpha 2, Gone 3, Beta 4.
  auto client = StartClient("category Alpha A category Gone \"\" category Beta B"
                            " error Gone g1 error Beta b1 error Alpha a1");
  ASSERT_EQ(client->WaitExit(60000), 0);
  // The note came before anything else on the viewer's output.
  const std::string note = viewer->Command("quit");
  EXPECT_NE(note.find("dbgclient.exe: no category switched on"), std::string::npos) << note;
  ASSERT_EQ(viewer->WaitExit(20000), 0);

  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].type, "100");
  EXPECT_EQ(lines[1].type, "101");
}

TEST_F(DebuggerEndToEnd, CategoryThatMissedTheViewerNeverSearchesAgain) {
  TEvent early("early"), go("go2");
  auto client = StartClient("category Alpha A error Alpha early signal " + early.Name() +
                            " wait " + go.Name() + " error Alpha late category Gamma G error Gamma g");
  ASSERT_TRUE(early.Wait(60000));
  auto viewer = StartViewer();
  go.Set();
  ASSERT_EQ(client->WaitExit(60000), 0);
  EXPECT_EQ(viewer->Command("quit"), "ok quit");
  ASSERT_EQ(viewer->WaitExit(20000), 0);

  // Only Gamma's first use found the viewer; "late" was never sent.
  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].type, "100");
  EXPECT_EQ(lines[1].text, "General=All nonspecific messages\\r\\nuObjects=Object Manager\\r\\nAlpha=A\\r\\nGamma=G\\r\\n");
  EXPECT_EQ(lines[2].category, "Gamma");
  EXPECT_EQ(lines[2].text, "g");
}

TEST_F(DebuggerEndToEnd, LoggedErrorStartsTheConfiguredViewer) {
  zv::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\ORTEL a.s.\\Zarvik\\Debug", true));
  reg.WriteString("Viewer", Quote(FFolder + "zvdbgview.exe") + " --hidden --out " + Quote(FOut));
  auto client = StartClient("logerrors zverror 7700");
  const long code = client->WaitExit(60000);
  reg.DeleteValue("Viewer");
  ASSERT_EQ(code, 0);
  ASSERT_NE(ViewerWindow(), nullptr);
  CloseAnyViewer();

  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].type, "100");
  EXPECT_EQ(lines[1].type, "101");
  EXPECT_EQ(lines[2].category, "General");
  EXPECT_EQ(lines[2].type, "3");
  // The message catalogue lies beside the program.
  EXPECT_EQ(lines[2].text.rfind("(7700) Soubor ", 0), 0u) << lines[2].text;
}

} // namespace
