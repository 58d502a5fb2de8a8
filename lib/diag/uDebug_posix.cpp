// The debug channel on systems without the Windows window system: there is
// never a viewer, so categories exist and every send delivers nothing.
#include "diag/uDebug.h"

#include <chrono>
#include <ctime>

#include "diag/ProgramFile.h"

namespace zv {
namespace {

// Reports no window and no viewer: both handle-returning calls give 0, IsViewerWindow rejects
// every handle, StartProgram fails, and the sends and message pump do nothing. Only the program
// file name and the clock return real values.
class TNoViewerTransport final : public TZvDebugTransport {
public:
  TZvWindowHandle AllocateWindow(TZvDebuggerChannel&) override { return 0; }
  void DestroyWindow(TZvWindowHandle) override {}
  TZvWindowHandle FindViewer() override { return 0; }
  bool IsViewerWindow(TZvWindowHandle) override { return false; }
  void SendViewerMessage(TZvWindowHandle, std::uintptr_t, TZvWindowHandle) override {}
  void SendPacket(TZvWindowHandle, const std::vector<std::uint8_t>&) override {}
  bool StartProgram(const std::string&) override { return false; }
  void ProcessMessages() override {}
  std::string ProgramFileName() override { return ZvProgramFileName(); }
  double Now() override { return ZvNowAsOleDate(); }
};

} // namespace

std::unique_ptr<TZvDebugTransport> ZvCreateDebugTransport() {
  return std::make_unique<TNoViewerTransport>();
}

// Whole seconds go through localtime_r for the local calendar fields; milliseconds come
// separately, as the time since the epoch modulo 1000.
double ZvNowAsOleDate() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
      1000;
  std::tm local{};
  localtime_r(&secs, &local);
  TZvDateTimeParts t;
  t.Year = local.tm_year + 1900;
  t.Month = local.tm_mon + 1;
  t.Day = local.tm_mday;
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  t.Second = local.tm_sec;
  // For instants before 1970 the C++ remainder is negative, so it is clamped to 0.
  t.Millisecond = static_cast<int>(ms < 0 ? 0 : ms);
  return ZvEncodeOleDate(t);
}

} // namespace zv
