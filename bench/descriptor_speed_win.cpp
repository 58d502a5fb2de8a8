// Speed of the repository as framework code sees it: 10,000 single-value
// reads through fresh descriptors (so the storage pool, the storage library
// and the store are exercised, not the descriptor's cache) and 10,000
// single-value updates through SetData (lock, time stamp read, value and new
// stamp written, unlock), against the same reads and writes done directly
// with the SQLite C API on the same file, the limit. Times per operation and
// the ratios are printed, not asserted.
//
// A Windows program (the storage library is one), run under Wine:
//   scripts/wine-run build/win64 /usr/lib/wine/wine64 build/win64/bin/descriptor_speed_win.exe
// It points the per-user "StorageFile" setting at a store in the temporary
// folder for its run and puts the previous setting back afterwards.
#include <windows.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "StgStore.h"
#include "framework/Framework.h"
#include "host/Processes.h"
#include "objects/uObjects.h"
#include "repository/uDescriptors.h"
#include "rtl/WideText.h"

namespace {

constexpr int kOps = 10000;
constexpr int kKeys = 1000;
constexpr const wchar_t* kServerKey = L"Software\\ORTEL a.s.\\Repository\\Server";

std::string Key(int i) { return "\\Bench\\Key" + std::to_string(i % kKeys); }

std::optional<std::wstring> ReadSetting() {
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, kServerKey, L"StorageFile", RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}

void WriteSetting(const std::optional<std::wstring>& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  if (value)
    RegSetValueExW(key, L"StorageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  else
    RegDeleteValueW(key, L"StorageFile");
  RegCloseKey(key);
}

template <class F>
double MicrosPerOp(F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kOps; ++i) f(i);
  const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
  return d.count() / kOps;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

} // namespace

int main() {
  const std::filesystem::path store = std::filesystem::temp_directory_path() / "zv-bench-descriptors.zvdb";
  for (const char* ext : {"", "-wal", "-shm", ".lck"}) std::filesystem::remove(store.string() + ext);
  {
    zvstg::TStgStore s;
    s.Open(store.string());
    for (int i = 0; i < kKeys; ++i)
      s.WriteValues(1, Key(i), true, {"Value"}, {zvstg::TStgValue{zvstg::TStgKind::Integer, i, 0, ""}});
  }
  const std::optional<std::wstring> previous = ReadSetting();
  WriteSetting(store.wstring());

  double readDescriptor = 0, writeDescriptor = 0;
  {
    zv::TZvFrameworkScope framework;
    zv::TZvManagerSettings settings = zv::ZvManagerSettings();
    settings.IsProvider = true;
    settings.CheckSingleInstance = false;
    zv::ZvSetManagerSettings(settings);
    std::int64_t sum = 0;
    readDescriptor = MicrosPerOp([&](int i) {
      zv::TZvCustomDescriptor d;
      d.OpenParams(0, 1, Key(i));
      sum += d.GetData("Value", zv::dtInteger)->GetAsInteger();
    });
    writeDescriptor = MicrosPerOp([&](int i) {
      zv::TZvCustomDescriptor d;
      d.OpenParams(3, 1, Key(i));
      if (!d.SetData("Value", zv::Variant(i), zv::dtInteger)) std::exit(1);
    });
    if (sum < 0) return 1;
  }
  WriteSetting(previous);

  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(store.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT v.kind, v.value FROM keys k JOIN vals v ON v.key = k.id"
                           " WHERE k.root = 1 AND k.fold = ?1 AND v.fold = ?2",
                           -1, &read, nullptr),
        db);
  Check(sqlite3_prepare_v2(db,
                           "UPDATE vals SET kind = 6, value = ?2 WHERE fold = ?3"
                           " AND key = (SELECT id FROM keys WHERE root = 1 AND fold = ?1)",
                           -1, &write, nullptr),
        db);
  const std::string valueFold = zvstg::StgFold("Value");
  sqlite3_bind_text(read, 2, valueFold.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(write, 3, valueFold.c_str(), -1, SQLITE_TRANSIENT);
  std::int64_t sum = 0;
  const double readDirect = MicrosPerOp([&](int i) {
    const std::string fold = zvstg::StgFold(Key(i));
    sqlite3_bind_text(read, 1, fold.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(read) == SQLITE_ROW) sum += sqlite3_column_int64(read, 1);
    sqlite3_reset(read);
  });
  const double writeDirect = MicrosPerOp([&](int i) {
    const std::string fold = zvstg::StgFold(Key(i));
    Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_bind_text(write, 1, fold.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(write, 2, i);
    Check(sqlite3_step(write), db);
    sqlite3_reset(write);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  });
  sqlite3_finalize(read);
  sqlite3_finalize(write);
  sqlite3_close(db);

  std::printf("%-40s %10s %10s %8s\n", "operation (10,000 each)", "us/op", "direct", "ratio");
  std::printf("%-40s %10.1f %10.1f %8.1f\n", "GetData, fresh descriptor", readDescriptor, readDirect,
              readDescriptor / readDirect);
  std::printf("%-40s %10.1f %10.1f %8.1f\n", "SetData, one-value update", writeDescriptor, writeDirect,
              writeDescriptor / writeDirect);
  return sum < 0;
}
