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

#include "rtl/Registry.h"

namespace {

std::string ProgramFolder() {
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string path(buf, n);
  return path.substr(0, path.find_last_of("\\/") + 1);
}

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

// A child process, optionally with pipes for its standard input and output;
// killed if a test leaves it running.
class TChild {
public:
  TChild(const std::string& commandLine, bool pipes) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    HANDLE childIn = nullptr, childOut = nullptr;
    if (pipes) {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      CreatePipe(&childIn, &FIn, &sa, 0);
      CreatePipe(&FOut, &childOut, &sa, 0);
      SetHandleInformation(FIn, HANDLE_FLAG_INHERIT, 0);
      SetHandleInformation(FOut, HANDLE_FLAG_INHERIT, 0);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = childIn;
      si.hStdOutput = childOut;
      si.hStdError = childOut;
    }
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, pipes, 0, nullptr, nullptr, &si,
                        &FInfo))
      ADD_FAILURE() << "cannot start " << commandLine << ", error " << GetLastError();
    if (childIn) CloseHandle(childIn);
    if (childOut) CloseHandle(childOut);
  }
  ~TChild() {
    if (FInfo.hProcess) {
      if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(FInfo.hProcess, 99);
      CloseHandle(FInfo.hProcess);
      CloseHandle(FInfo.hThread);
    }
    if (FIn) CloseHandle(FIn);
    if (FOut) CloseHandle(FOut);
  }

  // Waits for the end; the exit code, or -1 on a time-out.
  long Finish(DWORD ms) {
    if (!FInfo.hProcess || WaitForSingleObject(FInfo.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return static_cast<long>(code);
  }

  // Writes one command line and reads the answer line.
  std::string Command(const std::string& command) {
    const std::string text = command + "\n";
    DWORD written = 0;
    WriteFile(FIn, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    std::string answer;
    char c;
    DWORD got = 0;
    while (ReadFile(FOut, &c, 1, &got, nullptr) && got == 1 && c != '\n') answer += c;
    return answer;
  }

private:
  PROCESS_INFORMATION FInfo{};
  HANDLE FIn = nullptr;
  HANDLE FOut = nullptr;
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

  std::unique_ptr<TChild> StartViewer() {
    auto viewer = std::make_unique<TChild>(
        Quote(FFolder + "zvdbgview.exe") + " --hidden --out " + Quote(FOut), /*pipes=*/true);
    EXPECT_TRUE(WaitUntil([] { return ViewerWindow() != nullptr; }, 60000));
    return viewer;
  }

  std::string Client(const std::string& steps) {
    return Quote(FFolder + "dbgclient.exe") + " " + steps;
  }

  std::string FFolder = ProgramFolder();
  std::string FOut = TempFile("view");
};

TEST_F(DebuggerEndToEnd, ViewerGetsTheSessionAndOnlyEnabledCategories) {
  TEvent roundOne("r1"), go("go");
  auto viewer = StartViewer();
  TChild client(Client("category Alpha \"Alpha things\" category Beta \"Beta things\""
                       " error Alpha a1 error Beta b1 signal " + roundOne.Name() +
                       " wait " + go.Name() + " error Alpha a2 error Beta b2"),
                /*pipes=*/false);
  ASSERT_TRUE(roundOne.Wait(60000));
  EXPECT_EQ(viewer->Command("disable Beta"), "ok disable Beta");
  go.Set();
  ASSERT_EQ(client.Finish(60000), 0);
  EXPECT_EQ(viewer->Command("quit"), "ok quit");
  ASSERT_EQ(viewer->Finish(20000), 0);

  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 5u);
  const std::string program = FFolder + "dbgclient.exe";
  std::string escaped; // the text column writes a backslash as two
  for (char c : program) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(lines[0].text, escaped);
  for (const TLine& l : lines) EXPECT_EQ(l.program, program);
  EXPECT_EQ(lines[0].category + " " + lines[0].type, "- 100");
  EXPECT_EQ(lines[1].category + " " + lines[1].type, "- 101");
  EXPECT_EQ(lines[1].text,
            "General=All nonspecific messages\\r\\nAlpha=Alpha things\\r\\nBeta=Beta things\\r\\n");
  const std::string sent[][2] = {{"Alpha", "a1"}, {"Beta", "b1"}, {"Alpha", "a2"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[2 + i].category, sent[i][0]);
    EXPECT_EQ(lines[2 + i].type, "3");
    EXPECT_EQ(lines[2 + i].text, sent[i][1]);
  }
}

TEST_F(DebuggerEndToEnd, CategoryThatMissedTheViewerNeverSearchesAgain) {
  TEvent early("early"), go("go2");
  TChild client(Client("category Alpha A error Alpha early signal " + early.Name() + " wait " +
                       go.Name() + " error Alpha late category Gamma G error Gamma g"),
                /*pipes=*/false);
  ASSERT_TRUE(early.Wait(60000));
  auto viewer = StartViewer();
  go.Set();
  ASSERT_EQ(client.Finish(60000), 0);
  EXPECT_EQ(viewer->Command("quit"), "ok quit");
  ASSERT_EQ(viewer->Finish(20000), 0);

  // Only Gamma's first use found the viewer; "late" was never sent.
  const std::vector<TLine> lines = ReadViewerOutput(FOut);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].type, "100");
  EXPECT_EQ(lines[1].text, "General=All nonspecific messages\\r\\nAlpha=A\\r\\nGamma=G\\r\\n");
  EXPECT_EQ(lines[2].category, "Gamma");
  EXPECT_EQ(lines[2].text, "g");
}

TEST_F(DebuggerEndToEnd, LoggedErrorStartsTheConfiguredViewer) {
  zv::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\ORTEL a.s.\\Zarvik\\Debug", true));
  reg.WriteString("Viewer", Quote(FFolder + "zvdbgview.exe") + " --hidden --out " + Quote(FOut));
  TChild client(Client("logerrors zverror 7700"), /*pipes=*/false);
  const long code = client.Finish(60000);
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
  EXPECT_EQ(lines[2].text.rfind("(7700) BEZ POPISU", 0), 0u) << lines[2].text;
}

} // namespace
