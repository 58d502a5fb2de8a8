// zvdbgview: the debug viewer. It owns the top-level window of class
// "TfrmDebugger" that the framework's debug channel looks for, attaches to
// every program that starts a debug session, switches its categories on or
// off, and prints each packet it receives as one line:
//     <date> <time>\t<program>\t<category>\t<type>\t<text>
// to its standard output or to a file, and into its window's list.
//
//   zvdbgview [--out FILE] [--only NAME[,NAME...]] [--hidden]
//     --out     write the lines to FILE (created anew) instead of stdout
//     --only    switch on only the named categories (default: all); see
//               "Category numbers" for why this switches nothing today
//     --hidden  do not show the window
//
// Commands on standard input, one a line, each answered "ok <command>" or
// "error <command>: <reason>" on standard output once carried out:
//     enable NAME | disable NAME   switch a category by name (refused; see
//                                  "Category numbers")
//     quit                         end the viewer
//
// Texts are bytes of the system code page (CP1250); the file gets them as
// they are, and standard output in the console's encoding
// (host/ConsoleText.h), with CR, LF, TAB and backslash written as \r \n \t
// \\ and other control bytes as \xNN so that every packet stays one line.
// The channel's packets carry no sender window, so a packet is credited to
// the program whose session started last.
//
// Category numbers: a packet names its category only by its position among
// the program's categories, and the sections list is the viewer's only key
// to those positions. The list drops lines (a category with an empty
// description has none, a repeated name shares the first one's line), and
// categories registered after the session started are not in it, so line N
// need not be category N. A program does not say how many categories it
// has, so the viewer can never know that the list matches, and switching
// line N's name would switch another category when it does not (and its
// packets would carry the wrong label). So the viewer switches nothing by
// name: when every category is wanted it switches on every number up to
// kSpareNumbers beyond the list at session start (numbers the program does
// not have are ignored there); when --only or a disable is in force, it
// switches nothing at all and says so on standard error. It labels packets
// by the list until a packet comes from a number the list does not reach,
// and from then on "#N" only.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diag/uDebugPacket.h"
#include "host/ConsoleText.h"
#include "rtl/AnsiStrings.h"
#include "rtl/WideText.h"

namespace {

using namespace zv;

constexpr UINT WM_VIEWER_COMMAND = WM_APP + 1; // LPARAM: new std::string
constexpr int kListId = 100;
constexpr int kMaxListLines = 5000;
constexpr std::size_t kSpareNumbers = 64;

struct TClient {
  HWND Wnd = nullptr;
  std::string Program;
  std::vector<std::string> Sections; // category names by line of the sections list
  bool Exact = false;                 // no packet yet has shown the list to be short
};

struct TViewer {
  HWND Wnd = nullptr;
  HWND List = nullptr;
  UINT ViewerMsg = 0;
  UINT ClientMsg = 0;
  std::FILE* Out = stdout;
  std::vector<std::string> Only;            // empty: every category
  std::map<std::string, bool> Overrides;    // by upper-case name, from commands
  std::vector<TClient> Clients;             // attached programs
  HWND Current = nullptr;                   // the session that started last
};

TViewer gViewer;

// Whether every category is wanted (no --only, nothing disabled).
bool WantsEverything() {
  if (!gViewer.Only.empty()) return false;
  for (const auto& [name, on] : gViewer.Overrides)
    if (!on) return false;
  return true;
}

TClient* FindClient(HWND wnd) {
  for (TClient& c : gViewer.Clients)
    if (c.Wnd == wnd) return &c;
  return nullptr;
}

void SwitchCategory(const TClient& client, std::size_t index, bool on) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(client.Wnd, gViewer.ClientMsg, on ? 4 : 5, static_cast<LPARAM>(index),
                      SMTO_ABORTIFHUNG, 5000, &answer);
}

std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

void Emit(const std::string& line) {
  if (gViewer.Out == stdout) {
    ZvConsoleWrite(stdout, line + "\n");
  } else {
    std::fwrite(line.data(), 1, line.size(), gViewer.Out);
    std::fputs("\n", gViewer.Out);
    std::fflush(gViewer.Out);
  }
  if (gViewer.List) {
    if (SendMessageW(gViewer.List, LB_GETCOUNT, 0, 0) >= kMaxListLines)
      SendMessageW(gViewer.List, LB_DELETESTRING, 0, 0);
    const std::wstring w = WideFromCP1250(line);
    const LRESULT at = SendMessageW(gViewer.List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    SendMessageW(gViewer.List, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
  }
}

void Reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::vector<std::string> ParseSections(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    names.push_back(line.substr(0, line.find('=')));
    start = end + 2;
  }
  return names;
}

void OnPacket(const TZvDebugPacket& p) {
  TClient* client = FindClient(gViewer.Current);
  if (client && p.Desc.MsgType == dmtSessionStart) client->Program = p.Desc.Text;
  if (client && p.Desc.MsgType == dmtSections) {
    client->Sections = ParseSections(p.Desc.Text);
    client->Exact = true;
    // Switched while the client still waits in its send, so that the
    // message which started the session is already let through.
    if (WantsEverything()) {
      for (std::size_t i = 0; i < client->Sections.size() + kSpareNumbers; ++i)
        SwitchCategory(*client, i, true);
    } else {
      ZvConsoleWrite(stderr, "zvdbgview: " + client->Program +
                                 ": no category switched on; the program's categories cannot "
                                 "be told apart by name, so --only and disable cannot be "
                                 "applied\n");
    }
  }
  std::string category = "-";
  if (p.Sender >= 0) {
    const auto number = static_cast<std::size_t>(p.Sender);
    if (client && number >= client->Sections.size()) client->Exact = false;
    if (client && client->Exact)
      category = client->Sections[number];
    else
      category = "#" + std::to_string(p.Sender);
  }
  const TZvDateTimeParts t = ZvDecodeOleDate(p.Time);
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Millisecond);
  std::string line = std::string(when) + "\t" + (client ? client->Program : std::string()) +
                     "\t" + category + "\t" + std::to_string(p.Desc.MsgType) + "\t" +
                     Escape(p.Desc.Text);
  if (!p.Desc.ExtraData.empty())
    line += "\t+" + std::to_string(p.Desc.ExtraData.size()) + " bytes";
  Emit(line);
}

void OnCommand(const std::string& raw) {
  std::string command = raw;
  while (!command.empty() && (command.back() == '\r' || command.back() == ' '))
    command.pop_back();
  if (command.empty()) return;
  if (command == "quit") {
    Reply("ok quit");
    DestroyWindow(gViewer.Wnd);
    return;
  }
  const std::size_t space = command.find(' ');
  const std::string verb = command.substr(0, space);
  const std::string name = space == std::string::npos ? "" : command.substr(space + 1);
  if ((verb != "enable" && verb != "disable") || name.empty()) {
    Reply("error " + command + ": unknown command");
    return;
  }
  // Kept for the programs that attach later (which then get nothing switched
  // on, see "Category numbers"); the attached ones are not switched.
  gViewer.Overrides[AnsiUpperCase(name)] = verb == "enable";
  Reply("error " + command + ": categories are not switched by name");
}

LRESULT CALLBACK ViewerProc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == gViewer.ViewerMsg && msg != 0) {
    HWND client = reinterpret_cast<HWND>(lparam);
    if (wparam == 1 && IsWindow(client)) {
      if (!FindClient(client)) gViewer.Clients.push_back(TClient{client, {}, {}});
      gViewer.Current = client;
      // Attach before returning, so the start packets reach us.
      SendMessageA(client, gViewer.ClientMsg, 1, reinterpret_cast<LPARAM>(wnd));
    } else if (wparam == 2) {
      for (auto it = gViewer.Clients.begin(); it != gViewer.Clients.end(); ++it)
        if (it->Wnd == client) {
          gViewer.Clients.erase(it);
          break;
        }
      if (gViewer.Current == client)
        gViewer.Current = gViewer.Clients.empty() ? nullptr : gViewer.Clients.back().Wnd;
    }
    return 0;
  }
  switch (msg) {
  case WM_COPYDATA: {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data && data->dwData == 0) {
      if (auto packet = ZvParseDebugPacket(static_cast<const std::uint8_t*>(data->lpData),
                                           data->cbData))
        OnPacket(*packet);
    }
    return TRUE;
  }
  case WM_VIEWER_COMMAND: {
    std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(lparam));
    OnCommand(*command);
    return 0;
  }
  case WM_SIZE:
    if (gViewer.List) MoveWindow(gViewer.List, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
    return 0;
  case WM_DESTROY:
    // Tell every program that we are gone, so it stops sending.
    for (const TClient& client : gViewer.Clients) {
      DWORD_PTR answer = 0;
      SendMessageTimeoutA(client.Wnd, gViewer.ClientMsg, 2, 0, SMTO_ABORTIFHUNG, 2000, &answer);
    }
    gViewer.Clients.clear();
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wparam, lparam);
}

// Reads command lines from standard input and hands them to the window.
DWORD WINAPI CommandReader(LPVOID) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
  std::string pending;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      auto* command = new std::string(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (!PostMessageW(gViewer.Wnd, WM_VIEWER_COMMAND, 0, reinterpret_cast<LPARAM>(command)))
        delete command;
    }
  }
  return 0;
}

int Usage() {
  std::fputs("usage: zvdbgview [--out FILE] [--only NAME[,NAME...]] [--hidden]\n", stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY); // lines end in LF, as in the file
  bool hidden = false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> outFile(nullptr, &std::fclose);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hidden") {
      hidden = true;
    } else if (arg == "--out" && i + 1 < argc) {
      outFile.reset(std::fopen(argv[++i], "wb"));
      if (!outFile) {
        std::fprintf(stderr, "zvdbgview: cannot create %s\n", argv[i]);
        return 1;
      }
      gViewer.Out = outFile.get();
    } else if (arg == "--only" && i + 1 < argc) {
      std::string list = argv[++i];
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) gViewer.Only.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else {
      return Usage();
    }
  }
  if (FindWindowA("TfrmDebugger", nullptr)) {
    std::fputs("zvdbgview: a debug viewer is already running\n", stderr);
    return 1;
  }

  gViewer.ViewerMsg = RegisterWindowMessageA("ZvDbgViewer");
  gViewer.ClientMsg = RegisterWindowMessageA("ZvDbgClient");
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = ViewerProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TfrmDebugger";
  if (!RegisterClassW(&wc)) return 1;
  gViewer.Wnd = CreateWindowExW(0, L"TfrmDebugger", L"Zarvik Debug Viewer", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 900, 500, nullptr, nullptr,
                                instance, nullptr);
  if (!gViewer.Wnd) return 1;
  gViewer.List = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                                 0, 0, 0, 0, gViewer.Wnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), instance,
                                 nullptr);
  RECT rc;
  GetClientRect(gViewer.Wnd, &rc);
  MoveWindow(gViewer.List, 0, 0, rc.right, rc.bottom, FALSE);
  if (!hidden) ShowWindow(gViewer.Wnd, SW_SHOWNORMAL);

  // The reader thread blocks in ReadFile for the life of the process; it
  // ends with it.
  HANDLE reader = CreateThread(nullptr, 0, CommandReader, nullptr, 0, nullptr);
  if (reader) CloseHandle(reader);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fflush(gViewer.Out);
  return 0;
}
