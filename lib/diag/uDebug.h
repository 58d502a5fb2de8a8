// The debug channel: named categories of diagnostic messages delivered to an
// outside debug viewer program on the same desktop.
//
// One process-wide TZvDebuggerChannel owns a hidden window (class
// "TDebuggerClientWindow") and talks to the viewer, the top-level window of
// class "TfrmDebugger", through two registered window messages:
//   "ZvDbgViewer" client -> viewer: WParam 1 session start, 2 session end;
//                 LParam the client's window.
//   "ZvDbgClient" viewer -> client: WParam 1 attach (LParam the viewer's
//                 window; accepted only from the window a session start
//                 is being sent to, while it handles it), 2 detach, 4 / 5 switch the category with number
//                 LParam on / off. The client answers 0 to these and 1 to
//                 any other WParam.
// Each message is one blocking WM_COPYDATA send of a packet (uDebugPacket.h).
// A category's number is its current position in the channel's list.
//
// A category looks for a viewer once, at its first message (CheckEnabled);
// later messages never search again. Without a viewer every send is one test
// and delivers nothing. Programs built for systems other than Windows have no
// viewer at all: the categories exist, their sends deliver nothing.
//
// Threads: the channel holds no lock. Its window belongs to the thread that
// started the diagnostics, and the viewer's messages are handled on that
// thread (from its message loop or while it waits in a blocking send).
// Categories are created, released and switched on that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diag/uDebugPacket.h"
#include "rtl/Lists.h"
#include "rtl/Object.h"

namespace zv {

class TZvDebugger;
class TZvDebuggerChannel;

// A window handle as an integer; 0 is no window.
using TZvWindowHandle = std::uintptr_t;

// Client-message WParams and viewer-message WParams.
inline constexpr std::uintptr_t dcmAttach = 1;
inline constexpr std::uintptr_t dcmDetach = 2;
inline constexpr std::uintptr_t dcmEnable = 4;
inline constexpr std::uintptr_t dcmDisable = 5;
inline constexpr std::uintptr_t dvmSessionStart = 1;
inline constexpr std::uintptr_t dvmSessionEnd = 2;

// What the channel needs from the window system. The platform's transport
// comes from ZvCreateDebugTransport; tests put a simulated viewer here.
class TZvDebugTransport {
public:
  virtual ~TZvDebugTransport() = default;
  // Creates the hidden window whose "ZvDbgClient" messages go to
  // channel.HandleClientMessage. 0 when the system has no windows.
  virtual TZvWindowHandle AllocateWindow(TZvDebuggerChannel& channel) = 0;
  virtual void DestroyWindow(TZvWindowHandle window) = 0;
  // The top-level window of class "TfrmDebugger"; 0 when none runs.
  virtual TZvWindowHandle FindViewer() = 0;
  // Whether window is a live viewer window; an attach naming anything else
  // is refused.
  virtual bool IsViewerWindow(TZvWindowHandle window) = 0;
  // Blocking send of "ZvDbgViewer" (wparam, client) to viewer.
  virtual void SendViewerMessage(TZvWindowHandle viewer, std::uintptr_t wparam,
                                 TZvWindowHandle client) = 0;
  // Blocking WM_COPYDATA send of one packet; returns when the viewer has
  // handled it. A vanished viewer makes it fail without effect.
  virtual void SendPacket(TZvWindowHandle viewer,
                          const std::vector<std::uint8_t>& packet) = 0;
  // Starts commandLine as a new process, window shown normally.
  virtual bool StartProgram(const std::string& commandLine) = 0;
  // Handles the thread's pending window messages, then waits a short while
  // (at most 10 ms) for more.
  virtual void ProcessMessages() = 0;
  virtual std::string ProgramFileName() = 0;
  virtual double Now() = 0;
};

std::unique_ptr<TZvDebugTransport> ZvCreateDebugTransport();

class TZvDebuggerChannel : public TObject {
public:
  explicit TZvDebuggerChannel(std::unique_ptr<TZvDebugTransport> transport);
  // Switches every category off, ends an attached session, destroys the
  // window. Categories still alive stay registered nowhere.
  ~TZvDebuggerChannel() override;
  TZvDebuggerChannel(const TZvDebuggerChannel&) = delete;
  TZvDebuggerChannel& operator=(const TZvDebuggerChannel&) = delete;

  bool GetActive() const { return FViewerWnd != 0; }
  TZvWindowHandle ViewerWnd() const { return FViewerWnd; }
  TZvWindowHandle ClientWnd() const { return FClientWnd; }
  const std::vector<TZvDebugger*>& Debuggers() const { return FDebuggers; }
  // The category's number on the wire; -1 when it is not registered.
  std::int32_t IndexOf(const TZvDebugger* debugger) const;

  // Appends debugger, enabled when a viewer is attached now; returns that.
  bool RegisterDebugger(TZvDebugger* debugger);
  // Switches it off and removes it; later categories move down by one.
  void UnregisterDebugger(TZvDebugger* debugger);

  // Asks a running viewer to attach, then sends the program path (type 100)
  // and the sections list (type 101) when it did so before returning.
  void StartDebugSession();
  void EndDebugSession();
  void SendSections();
  // The sections list: "name=description" lines, each ended by CR LF.
  // Categories without a description add none and remove an earlier line of
  // their name; a later category of a name already listed (letter case
  // ignored) replaces that line's description.
  std::string SectionsText() const;
  // Delivers desc as a packet from sender (nullptr: the channel itself) when
  // a viewer is attached; otherwise does nothing.
  void Send(const TZvDebugger* sender, const TZvDebugMessageDesc& desc);

  // A "ZvDbgClient" message from the viewer; returns the window's answer.
  std::intptr_t HandleClientMessage(std::uintptr_t wparam, std::intptr_t lparam);

  TZvDebugTransport& Transport() { return *FTransport; }

private:
  std::unique_ptr<TZvDebugTransport> FTransport;
  TZvWindowHandle FViewerWnd = 0;
  TZvWindowHandle FClientWnd = 0;
  // The viewer window sent the session start, while that send lasts.
  TZvWindowHandle FStartingViewer = 0;
  std::vector<TZvDebugger*> FDebuggers;
};

// A named category. It registers with the process-wide channel on creation
// (when one exists) and unregisters on release.
class TZvDebugger : public TObject {
public:
  TZvDebugger(std::string name, std::string description);
  ~TZvDebugger() override;
  TZvDebugger(const TZvDebugger&) = delete;
  TZvDebugger& operator=(const TZvDebugger&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  bool FirstUse() const { return FFirstUse; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) { FEnabled = enabled; }

  // Whether the viewer wants this category's messages. The first call looks
  // for a viewer when none is attached. Raises Exception
  // "errDebuggerChannelNotAAssigned" when the channel does not exist.
  bool CheckEnabled();
  void Send(const TZvDebugMessageDesc& desc);
  // An error message (type 3).
  void SendError(const std::string& text);

private:
  std::string FName;
  std::string FDescription;
  bool FFirstUse = true;
  bool FEnabled = false;
};

inline constexpr const char* kGeneralFarewell =
    "Proboha, někdo mne odstřelil dřív než měl. Umírááááám...";

// The process-wide channel and the "General" category; nullptr outside the
// diagnostics' lifetime.
TZvDebuggerChannel* ZvDebuggerChannel();
TZvDebugger* ZvGeneralDebugger();

// Diagnostics start-up: the channel (over transport, or the platform's when
// nullptr) and the "General" category. Shut-down: marks the shut-down, then
// releases "General" and the channel.
void ZvDebugStartup(std::unique_ptr<TZvDebugTransport> transport = nullptr);
void ZvDebugShutdown();
// Releases "General" before shut-down; it says farewell to the viewer first.
void ZvReleaseGeneralDebugger();

// Attaches a viewer, starting the program named by the per-user registry
// value HKCU\Software\ORTEL a.s.\Zarvik\Debug "Viewer" when none runs, and
// waiting a bounded time (1000 rounds of message handling, each at most
// 10 ms) for its window. Does nothing without a channel.
void ZvStartDebug();

// A process-wide object that lives from the first framework step to the last.
// It holds a reference, a lock, a list of owned objects and a flag for
// debugging aids of applications; the framework itself does not use it.
class TZvDbgManager : public TObject {
public:
  std::shared_ptr<void> Reference;
  std::mutex Lock;
  TObjectList Items;
  bool Flag = false;
};

TZvDbgManager* ZvDbgManager();
void ZvDbgManagerStartup();
void ZvDbgManagerShutdown();

} // namespace zv
