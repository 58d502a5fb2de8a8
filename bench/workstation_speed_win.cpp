// Speed of the repository on a workstation: single-value reads through fresh
// descriptors and one-value updates through SetData, made through the
// application server (ZvProxy.dll, loopback TCP, zvappserver on its store),
// against the same through the local storage library on a store of the same
// content. The limit for a call through the server is the local figure plus
// one loopback round trip (measured as a call that does no work on the
// server: SetRootKey). Times and ratios are printed, not asserted.
//
// A Windows program run under Wine beside a native server:
//   build/native/bin/zvappserver --store /tmp/zv-bench-ws.zvdb --port 18090 &
//   scripts/wine-run $PWD/build/win64 /usr/lib/wine/wine64
//       build/win64/bin/workstation_speed_win.exe 18090
// (one command line). Both stores get the same keys before the timing: the
// local one directly, the server's through the server.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "StgStore.h"
#include "framework/Framework.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "repository/iZarvikBase.h"
#include "repository/uDescriptors.h"

namespace {

constexpr int kOps = 2000;
constexpr int kKeys = 1000;
constexpr const wchar_t* kServerSection = L"Software\\ORTEL a.s.\\Repository\\Server";

// The storage library finds its store through the per-user "StorageFile"
// setting; the local run points it at its store and puts it back afterwards.
class TStoreSetting {
public:
  explicit TStoreSetting(const std::wstring& file) {
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, kServerSection, L"StorageFile", RRF_RT_REG_SZ, nullptr, buf,
                     &size) == ERROR_SUCCESS)
      FPrevious = buf;
    Write(file.c_str());
  }
  ~TStoreSetting() { Write(FPrevious ? FPrevious->c_str() : nullptr); }

private:
  static void Write(const wchar_t* value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kServerSection, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    if (value)
      RegSetValueExW(key, L"StorageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(key, L"StorageFile");
    RegCloseKey(key);
  }
  std::optional<std::wstring> FPrevious;
};

std::string Key(int i) { return "\\Bench\\Key" + std::to_string(i % kKeys); }

template <class F>
double MicrosPerOp(F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kOps; ++i) f(i);
  const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
  return d.count() / kOps;
}

struct TFigures {
  double Read = 0, Write = 0, RoundTrip = 0;
};

// Reads and updates through descriptors with the settings given; RoundTrip
// only through a server.
TFigures Measure(const zv::TZvManagerSettings& settings, bool server) {
  zv::TZvFrameworkScope framework;
  zv::TZvManagerSettings s = zv::ZvManagerSettings();
  s.Local = settings.Local;
  s.IsProvider = settings.IsProvider;
  s.ServerName = settings.ServerName;
  s.Port = settings.Port;
  s.ProviderType = settings.ProviderType;
  s.StorageFile = settings.StorageFile;
  s.CheckSingleInstance = false;
  zv::ZvSetManagerSettings(s);
  TFigures f;
  std::int64_t sum = 0;
  if (server) {
    for (int i = 0; i < kKeys; ++i) {
      zv::TZvCustomDescriptor d;
      d.OpenParams(3, 1, Key(i));
      d.SetData("Value", zv::Variant(i), zv::dtInteger);
    }
  }
  f.Read = MicrosPerOp([&](int i) {
    zv::TZvCustomDescriptor d;
    d.OpenParams(0, 1, Key(i));
    sum += d.GetData("Value", zv::dtInteger)->GetAsInteger();
  });
  f.Write = MicrosPerOp([&](int i) {
    zv::TZvCustomDescriptor d;
    d.OpenParams(3, 1, Key(i));
    if (!d.SetData("Value", zv::Variant(i + 7), zv::dtInteger)) {
      std::fprintf(stderr, "SetData failed\n");
      std::exit(1);
    }
  });
  if (server) {
    auto storage = zv::ZvNewObject<zv::IZvComStorage>(zv::CLSID_ZvComStorage, zv::IID_IZvComStorage);
    f.RoundTrip = MicrosPerOp([&](int i) { storage->SetRootKey(static_cast<std::uint8_t>(i & 1)); });
  }
  if (sum < 0) std::exit(1);
  return f;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: workstation_speed_win PORT\n");
    return 2;
  }
  const std::filesystem::path localStore =
      std::filesystem::temp_directory_path() / "zv-bench-ws-local.zvdb";
  for (const char* ext : {"", "-wal", "-shm", ".lck"}) std::filesystem::remove(localStore.string() + ext);
  {
    zvstg::TStgStore s;
    s.Open(localStore.string());
    for (int i = 0; i < kKeys; ++i)
      s.WriteValues(1, Key(i), true, {"Value"}, {zvstg::TStgValue{zvstg::TStgKind::Integer, i, 0, ""}});
  }

  zv::TZvManagerSettings local;
  local.Local = true;
  local.IsProvider = true;
  local.StorageFile = localStore.string();
  TFigures l;
  {
    const TStoreSetting setting(localStore.wstring());
    l = Measure(local, /*server=*/false);
  }

  zv::TZvManagerSettings remote;
  remote.Local = false;
  remote.IsProvider = false;
  remote.ServerName = "127.0.0.1";
  remote.Port = std::atoi(argv[1]);
  remote.ProviderType = 2;
  const TFigures r = Measure(remote, /*server=*/true);

  std::printf("%-34s %10s %10s %10s %8s\n", "operation (2,000 each)", "server us", "local us",
              "limit us", "ratio");
  std::printf("%-34s %10.1f\n", "round trip (SetRootKey)", r.RoundTrip);
  std::printf("%-34s %10.1f %10.1f %10.1f %8.2f\n", "GetData, fresh descriptor", r.Read, l.Read,
              l.Read + r.RoundTrip, r.Read / (l.Read + r.RoundTrip));
  std::printf("%-34s %10.1f %10.1f %10.1f %8.2f\n", "SetData, one-value update", r.Write, l.Write,
              l.Write + r.RoundTrip, r.Write / (l.Write + r.RoundTrip));
  return 0;
}
