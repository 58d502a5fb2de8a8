/*
 * Implements the process-wide debug channel and its categories over a replaceable window
 * transport. ZvDebugStartup creates the channel first and then the "General" category, and each
 * category adds itself to the channel's list when it is constructed. Its position in that list is
 * its number on the wire. The first CheckEnabled of any category starts a session, and a viewer
 * can attach only through HandleClientMessage while the session-start send is still running.
 * Packets go out only while a viewer window is set; ZvDebugShutdown raises the shut-down flag,
 * then releases General and only after that the channel.
 */
#include "diag/uDebug.h"

#include <algorithm>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Registry.h"

namespace zv {
namespace {

std::unique_ptr<TZvDebuggerChannel> gChannel;
std::unique_ptr<TZvDebugger> gGeneral;
// Set only by ZvDebugShutdown, so General's destructor stays silent there but sends its farewell
// when released through ZvReleaseGeneralDebugger alone.
bool gShuttingDown = false;
std::unique_ptr<TZvDbgManager> gDbgManager;

} // namespace

// ---- channel ----------------------------------------------------------------

TZvDebuggerChannel::TZvDebuggerChannel(std::unique_ptr<TZvDebugTransport> transport)
    : FTransport(std::move(transport)) {
  // May be 0 when the system has no windows; the destructor then skips DestroyWindow.
  FClientWnd = FTransport->AllocateWindow(*this);
}

TZvDebuggerChannel::~TZvDebuggerChannel() {
  for (TZvDebugger* d : FDebuggers) d->SetEnabled(false);
  // A session end is sent only when a viewer is attached.
  if (GetActive()) EndDebugSession();
  FDebuggers.clear();
  if (FClientWnd) FTransport->DestroyWindow(FClientWnd);
}

std::int32_t TZvDebuggerChannel::IndexOf(const TZvDebugger* debugger) const {
  const auto it = std::find(FDebuggers.begin(), FDebuggers.end(), debugger);
  // With categories [A, B, C], C is number 2; once B is unregistered, C becomes 1.
  return it == FDebuggers.end() ? -1 : static_cast<std::int32_t>(it - FDebuggers.begin());
}

bool TZvDebuggerChannel::RegisterDebugger(TZvDebugger* debugger) {
  FDebuggers.push_back(debugger);
  // A category created while a viewer is attached starts enabled; otherwise it stays off until a
  // dcmEnable names its number.
  debugger->SetEnabled(GetActive());
  return GetActive();
}

void TZvDebuggerChannel::UnregisterDebugger(TZvDebugger* debugger) {
  debugger->SetEnabled(false);
  FDebuggers.erase(std::remove(FDebuggers.begin(), FDebuggers.end(), debugger),
                   FDebuggers.end());
}

void TZvDebuggerChannel::StartDebugSession() {
  if (TZvWindowHandle viewer = FTransport->FindViewer()) {
    // The viewer attaches while it handles this message; only then, and
    // only that window, may attach (see HandleClientMessage).
    FStartingViewer = viewer;
    // Clearing FStartingViewer when the send throws keeps a late attach from that window from
    // being accepted.
    try {
      FTransport->SendViewerMessage(viewer, dvmSessionStart, FClientWnd);
    } catch (...) {
      FStartingViewer = 0;
      throw;
    }
    FStartingViewer = 0;
  }
  TZvDebugMessageDesc start;
  start.MsgType = dmtSessionStart;
  start.Text = FTransport->ProgramFileName();
  // Send drops this unless the attach above succeeded, so the path and sections list go only to an
  // attached viewer.
  Send(nullptr, start);
  SendSections();
}

void TZvDebuggerChannel::EndDebugSession() {
  FTransport->SendViewerMessage(FViewerWnd, dvmSessionEnd, FClientWnd);
  for (TZvDebugger* d : FDebuggers) d->SetEnabled(false);
}

std::string TZvDebuggerChannel::SectionsText() const {
  struct Line {
    std::string name, description;
  };
  std::vector<Line> lines;
  for (const TZvDebugger* d : FDebuggers) {
    // Names match with letter case ignored.
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const Line& l) { return AnsiSameText(l.name, d->Name()); });
    // Categories A "x", a "", A "y" give: a line A=x, then the empty description removes it, then
    // a new line A=y, so the text is "A=y\r\n".
    if (d->Description().empty()) {
      if (it != lines.end()) lines.erase(it);
    } else if (it != lines.end()) {
      it->description = d->Description();
    } else {
      lines.push_back({d->Name(), d->Description()});
    }
  }
  std::string text;
  for (const Line& l : lines) text += l.name + "=" + l.description + "\r\n";
  return text;
}

void TZvDebuggerChannel::SendSections() {
  TZvDebugMessageDesc sections;
  sections.MsgType = dmtSections;
  sections.Text = SectionsText();
  Send(nullptr, sections);
}

void TZvDebuggerChannel::Send(const TZvDebugger* sender, const TZvDebugMessageDesc& desc) {
  if (!GetActive()) return;
  // The channel's own packets carry kChannelSender in place of a list index.
  const std::int32_t number = sender ? IndexOf(sender) : kChannelSender;
  FTransport->SendPacket(FViewerWnd, ZvBuildDebugPacket(number, desc, FTransport->Now()));
}

std::intptr_t TZvDebuggerChannel::HandleClientMessage(std::uintptr_t wparam,
                                                      std::intptr_t lparam) {
  switch (wparam) {
  case dcmAttach:
    // Texts sent to the viewer may be private: only the viewer window that
    // is being asked to attach, and only while it handles that request, may
    // attach. A late or foreign attach is ignored.
    if (FStartingViewer != 0 && static_cast<TZvWindowHandle>(lparam) == FStartingViewer &&
        FTransport->IsViewerWindow(FStartingViewer))
      FViewerWnd = FStartingViewer;
    return 0;
  case dcmDetach:
    FViewerWnd = 0;
    return 0;
  case dcmEnable:
  case dcmDisable:
    // Numbers outside the list are ignored, but the answer is still 0.
    if (lparam >= 0 && static_cast<std::size_t>(lparam) < FDebuggers.size())
      FDebuggers[static_cast<std::size_t>(lparam)]->SetEnabled(wparam == dcmEnable);
    return 0;
  default:
    return 1;
  }
}

// ---- categories -------------------------------------------------------------

TZvDebugger::TZvDebugger(std::string name, std::string description)
    : FName(std::move(name)), FDescription(std::move(description)) {
  // Without a channel the category stays unregistered and disabled, and CheckEnabled raises.
  if (gChannel) gChannel->RegisterDebugger(this);
}

TZvDebugger::~TZvDebugger() {
  if (this == gGeneral.get() && !gShuttingDown) {
    try {
      SendError(kGeneralFarewell);
    } catch (...) {
      // A farewell that cannot be said is not worth a failed release.
    }
  }
  if (gChannel) gChannel->UnregisterDebugger(this);
}

bool TZvDebugger::CheckEnabled() {
  if (!gChannel) throw Exception("errDebuggerChannelNotAAssigned");
  // If StartDebugSession throws, FFirstUse stays true and the next check searches again.
  if (!gChannel->GetActive() && FFirstUse) gChannel->StartDebugSession();
  FFirstUse = false;
  return FEnabled;
}

void TZvDebugger::Send(const TZvDebugMessageDesc& desc) {
  if (CheckEnabled()) {
    const TZvDebugMessageDesc copy = desc;
    gChannel->Send(this, copy);
  }
}

void TZvDebugger::SendError(const std::string& text) {
  if (CheckEnabled()) {
    TZvDebugMessageDesc desc;
    desc.MsgType = dmtError;
    desc.Text = text;
    gChannel->Send(this, desc);
  }
}

// ---- process-wide -----------------------------------------------------------

TZvDebuggerChannel* ZvDebuggerChannel() { return gChannel.get(); }
TZvDebugger* ZvGeneralDebugger() { return gGeneral.get(); }

void ZvDebugStartup(std::unique_ptr<TZvDebugTransport> transport) {
  // A second start-up is ignored while a channel exists.
  if (gChannel) return;
  gShuttingDown = false;
  gChannel = std::make_unique<TZvDebuggerChannel>(transport ? std::move(transport)
                                                            : ZvCreateDebugTransport());
  // Created after the channel so that it registers with it.
  gGeneral = std::make_unique<TZvDebugger>("General", "All nonspecific messages");
}

void ZvReleaseGeneralDebugger() {
  // Released while the pointer still names it, so that it knows itself and
  // the shutting-down flag alone decides the farewell.
  if (gGeneral) delete gGeneral.get();
  (void)gGeneral.release();
}

void ZvDebugShutdown() {
  gShuttingDown = true;
  ZvReleaseGeneralDebugger();
  // Reset after General so that General unregisters from a channel that is still alive.
  gChannel.reset();
}

void ZvStartDebug() {
  TZvDebuggerChannel* channel = gChannel.get();
  if (!channel) return;
  channel->StartDebugSession();
  // A viewer that is already running has attached, so no program is started.
  if (channel->GetActive()) return;

  std::string commandLine;
  {
    TRegistry reg;
    // A missing key or a missing "Viewer" value ends the call with no session attempt beyond the
    // first.
    if (!reg.OpenKey("Software\\ORTEL a.s.\\Zarvik\\Debug", /*canCreate=*/true) ||
        !reg.ValueExists("Viewer"))
      return;
    try {
      commandLine = reg.ReadString("Viewer");
    } catch (const Exception&) {
      commandLine.clear(); // a value of another type names no program
    }
  }
  TZvDebugTransport& transport = channel->Transport();
  if (!commandLine.empty() && transport.StartProgram(commandLine)) {
    // Stops as soon as a viewer window exists, and after 1000 rounds at the latest.
    for (int round = 0; round < 1000; ++round) {
      transport.ProcessMessages();
      if (transport.FindViewer()) break;
    }
  }
  // If the viewer still has no window, nothing attaches and later sends deliver nothing.
  channel->StartDebugSession();
}

TZvDbgManager* ZvDbgManager() { return gDbgManager.get(); }

void ZvDbgManagerStartup() {
  // Calling it again keeps the existing manager.
  if (!gDbgManager) gDbgManager = std::make_unique<TZvDbgManager>();
}

void ZvDbgManagerShutdown() { gDbgManager.reset(); }

} // namespace zv
