// stghelper: plays another process on a store for the storage library's
// tests. It loads ZvStg10.dll from beside itself, like the framework.
//
//   stghelper lock STORE NAME READY     takes lock NAME, creates file READY,
//                                       then waits until it is killed
//   stghelper write STORE COUNT [P]     writes V0..V<COUNT-1> (value i) under
//                                       root 1 \Concurrent, one write each;
//                                       with P the names are P0, P1, ...
//   stghelper batches STORE COUNT READY writes values B0..B<COUNT-1> under
//                                       root 1 \Batches, all of them k in
//                                       write k = 1, 2, ...; creates READY
//                                       after the first; until killed
// Exit code 0 when done, 1 on a failure (its text on standard error).
#include <windows.h>

#include <cstdio>
#include <string>

#include "StgClient_win.h"
#include "StgConfig_win.h"

using namespace zvstg;

namespace {

void Touch(const std::wstring& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

zv::TComPtr<zv::IZvComStorage> OpenStore(const TStgLibrary& lib, const std::wstring& file) {
  auto s = lib.NewStorage();
  TBstr name(file), none(L"");
  StgCheck(s->Open(name.Get(), VARIANT_FALSE, none.Get(), none.Get()));
  StgCheck(s->SetRootKey(1));
  return s;
}

void Write(zv::IZvComStorage* s, const wchar_t* key, const std::wstring& names, std::vector<VARIANT>& items) {
  TVariant values;
  StgMakeArray(items, *values);
  TBstr k(key), n(names);
  VARIANT_BOOL ok = VARIANT_FALSE;
  StgCheck(s->WriteValuesEx(k.Get(), VARIANT_TRUE, VARIANT_FALSE, n.Get(), &values, &ok));
  if (!ok) throw EStgCall(E_FAIL, "write refused");
}

int Run(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring mode = argv[1], store = argv[2];
  TStgLibrary lib(StgProgramDir() + L"ZvStg10.dll");
  if (mode == L"lock" && argc == 5) {
    auto locks = lib.NewLocks();
    TBstr file(store), name(argv[3]);
    StgCheck(locks->Open(file.Get()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    StgCheck(locks->Lock(name.Get(), &ok));
    if (!ok) throw EStgCall(E_FAIL, "lock not granted");
    Touch(argv[4]);
    Sleep(INFINITE);
  }
  if (mode == L"write" && (argc == 4 || argc == 5)) {
    auto s = OpenStore(lib, store);
    const int count = _wtoi(argv[3]);
    const std::wstring prefix = argc == 5 ? argv[4] : L"V";
    for (int i = 0; i < count; ++i) {
      std::vector<VARIANT> one{StgInt(i)};
      Write(s.Get(), L"\\Concurrent", prefix + std::to_wstring(i), one);
    }
    return 0;
  }
  if (mode == L"batches" && argc == 5) {
    auto s = OpenStore(lib, store);
    const int count = _wtoi(argv[3]);
    std::wstring names;
    for (int i = 0; i < count; ++i) names += L"B" + std::to_wstring(i) + L";";
    for (int k = 1;; ++k) {
      std::vector<VARIANT> items(static_cast<std::size_t>(count), StgInt(k));
      Write(s.Get(), L"\\Batches", names, items);
      if (k == 1) Touch(argv[4]);
    }
  }
  return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stghelper: %s\n", e.what());
    return 1;
  }
}
