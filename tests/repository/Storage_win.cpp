// The storage library ZvStg10.dll as the framework uses it: loaded by full
// path from beside the tests, objects made through DllGetClassObject and the
// class factory, values crossing as VARIANTs. Covers the value kinds, key
// paths, bad store files, locks between processes, and several processes
// on one store (with the helper program stghelper).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "StgClient_win.h"
#include "StgConfig_win.h"
#include "support/ScratchFolder.h"

using namespace zvstg;
using zv::TComPtr;

namespace {

// Widens each char to one wchar_t, which is correct only for ASCII paths.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::wstring& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

VARIANT MakeI4(int i) { return StgInt(i); }

// The VARIANT owns the BSTR, and VariantClear frees it.
VARIANT MakeBstr(const wchar_t* s) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(s);
  return v;
}

// A child process that is killed when the object ends.
class TChild {
public:
  // The program path is quoted so a folder containing spaces still works. CreateProcessW needs the
  // writable buffer that data() gives.
  explicit TChild(const std::wstring& args) {
    std::wstring cmd = L"\"" + StgProgramDir() + L"stghelper.exe\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // If the start fails, FInfo stays zeroed, so the destructor skips the handle.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &FInfo))
      ADD_FAILURE() << "stghelper did not start: " << GetLastError();
    else
      CloseHandle(FInfo.hThread);
  }
  // Ends the child with code 99 whatever its state, so no helper outlives its test and keeps the
  // store open.
  ~TChild() {
    if (FInfo.hProcess) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 30000);
      CloseHandle(FInfo.hProcess);
    }
  }
  void Kill() {
    TerminateProcess(FInfo.hProcess, 99);
    // Waits for the process to end so that its handles and locks are gone before the test goes on.
    WaitForSingleObject(FInfo.hProcess, 60000);
  }
  // The exit code, or -1 while still running after the wait.
  long Wait(DWORD ms) {
    // A timed-out wait returns -1, which Wait(0) in the loops uses as "still running".
    if (WaitForSingleObject(FInfo.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return static_cast<long>(code);
  }
  bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }

private:
  PROCESS_INFORMATION FInfo{};
};

// Waits for a file the child creates; process starts are slow in the
// emulated 32-bit stage, hence the long limit.
bool WaitForFile(const std::wstring& file, const TChild& child) {
  // At most 6000 rounds of 100 ms, about ten minutes. It stops early with false once the child has
  // exited without making the file.
  for (int i = 0; i < 6000; ++i) {
    if (Exists(file)) return true;
    if (!child.Running()) return false;
    Sleep(100);
  }
  return false;
}

class StorageLibrary : public ::testing::Test {
protected:
  // The library is loaded from the test program's folder, and each test gets a scratch folder
  // "stg".
  StorageLibrary() : FLib(StgProgramDir() + L"ZvStg10.dll"), FDir("stg") {}

  std::string StorePath() const { return FDir / "store.zvdb"; }

  // Opens the file as computer "PC" and user "user", then selects a root code. StgCheck raises on
  // any failed call.
  TComPtr<zv::IZvComStorage> Open(const std::string& file, BYTE root = 1) {
    auto s = FLib.NewStorage();
    TBstr name(Wide(file)), computer(L"PC"), user(L"user");
    StgCheck(s->Open(name.Get(), VARIANT_FALSE, computer.Get(), user.Get()));
    StgCheck(s->SetRootKey(root));
    return s;
  }
  TComPtr<zv::IZvComStorage> Open() { return Open(StorePath()); }

  // Write takes the VARIANTs it is given and clears them after packing, so callers must not clear
  // them again. It returns false when the key is missing and create is off.
  static bool Write(zv::IZvComStorage* s, const wchar_t* key, const wchar_t* names, std::vector<VARIANT> items,
                    bool create = true) {
    TVariant values;
    StgMakeArray(items, *values);
    for (auto& v : items) VariantClear(&v);
    TBstr k(key), n(names);
    VARIANT_BOOL ok = VARIANT_FALSE;
    StgCheck(s->WriteValuesEx(k.Get(), create ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_FALSE, n.Get(), &values, &ok));
    return ok != VARIANT_FALSE;
  }
  // The values read, or nothing when the key does not exist.
  static std::optional<std::vector<VARIANT>> Read(zv::IZvComStorage* s, const wchar_t* key, const wchar_t* names) {
    TVariant values;
    TBstr k(key), n(names);
    VARIANT_BOOL ok = VARIANT_FALSE;
    StgCheck(s->ReadValuesEx(k.Get(), VARIANT_FALSE, VARIANT_FALSE, n.Get(), &values, &ok));
    if (!ok) return std::nullopt;
    // The caller owns the returned VARIANTs and must clear them.
    return StgArrayItems(*values);
  }
  // Expects every item to be a BSTR. It copies each by its length, so embedded NULs survive, and
  // clears each item.
  static std::vector<std::wstring> Texts(const VARIANT& array) {
    std::vector<std::wstring> out;
    for (auto& v : StgArrayItems(array)) {
      out.emplace_back(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
      VariantClear(&v);
    }
    return out;
  }

  TStgLibrary FLib;
  zv::test::ScratchFolder FDir;
};

// ---- value kinds --------------------------------------------------------------

struct TKindCase {
  // Make returns a fresh VARIANT on each call, so the written and expected values are separate
  // objects.
  const char* Label;
  VARIANT (*Make)();
};

VARIANT Bytes(std::initializer_list<unsigned char> b, std::size_t repeat = 1) {
  VARIANT v;
  VariantInit(&v);
  // The list is repeated: {1, 2, 3, 0} repeated 100,000 times gives 400,000 bytes.
  const ULONG n = static_cast<ULONG>(b.size() * repeat);
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, n);
  unsigned char* p = nullptr;
  SafeArrayAccessData(a, reinterpret_cast<void**>(&p));
  for (std::size_t r = 0; r < repeat; ++r)
    for (std::size_t i = 0; i < b.size(); ++i) p[r * b.size() + i] = *(b.begin() + i);
  SafeArrayUnaccessData(a);
  V_VT(&v) = VT_ARRAY | VT_UI1;
  V_ARRAY(&v) = a;
  return v;
}

const TKindCase KindCases[] = {
    {"string", [] { return MakeBstr(L"Příprava instalace"); }},
    {"empty string", [] { return MakeBstr(L""); }},
    {"string with NUL", [] {
       // Replaces the empty BSTR with a length-3 one whose middle character is NUL.
       VARIANT v = MakeBstr(L"");
       SysFreeString(V_BSTR(&v));
       V_BSTR(&v) = SysAllocStringLen(L"a\0b", 3);
       return v;
     }},
    {"integer min", [] { return MakeI4(INT32_MIN); }},
    {"integer -1", [] { return MakeI4(-1); }},
    {"integer 0", [] { return MakeI4(0); }},
    {"integer max", [] { return MakeI4(INT32_MAX); }},
    {"boolean true", [] {
       VARIANT v; VariantInit(&v); V_VT(&v) = VT_BOOL; V_BOOL(&v) = VARIANT_TRUE; return v; }},
    {"boolean false", [] {
       VARIANT v; VariantInit(&v); V_VT(&v) = VT_BOOL; V_BOOL(&v) = VARIANT_FALSE; return v; }},
    {"float", [] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_R8; V_R8(&v) = 3.141592653589793; return v; }},
    {"float tiny", [] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_R8; V_R8(&v) = 4.9e-324; return v; }},
    {"float -0", [] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_R8; V_R8(&v) = -0.0; return v; }},
    {"currency", [] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_CY; V_CY(&v).int64 = -922337203685477580LL; return v; }},
    {"date", [] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_DATE; V_DATE(&v) = 36526.75; return v; }},
    {"bytes", [] { return Bytes({0, 1, 0xFF, 0}); }},
    {"bytes empty", [] { return Bytes({}); }},
    {"bytes large", [] { return Bytes({1, 2, 3, 0}, 100000); }},
    {"null", [] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_NULL; return v; }},
};

// Compares the kind first, then exact contents. Strings compare by length and 2 bytes per
// character, and doubles compare bit for bit, so -0.0 is not equal to 0.0.
bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (V_VT(&a) != V_VT(&b)) return false;
  switch (V_VT(&a)) {
  case VT_BSTR:
    return SysStringLen(V_BSTR(&a)) == SysStringLen(V_BSTR(&b)) &&
           memcmp(V_BSTR(&a), V_BSTR(&b), SysStringLen(V_BSTR(&a)) * 2) == 0;
  case VT_I4: return V_I4(&a) == V_I4(&b);
  case VT_BOOL: return V_BOOL(&a) == V_BOOL(&b);
  case VT_R8: return memcmp(&V_R8(&a), &V_R8(&b), 8) == 0;
  case VT_CY: return V_CY(&a).int64 == V_CY(&b).int64;
  case VT_DATE: return V_DATE(&a) == V_DATE(&b);
  case VT_NULL: return true;
  case VT_ARRAY | VT_UI1: {
    // An empty vector has an upper bound of -1, so ha + 1 compares zero bytes.
    LONG ha = -1, hb = -1;
    SafeArrayGetUBound(V_ARRAY(&a), 1, &ha);
    SafeArrayGetUBound(V_ARRAY(&b), 1, &hb);
    if (ha != hb) return false;
    void *pa = nullptr, *pb = nullptr;
    SafeArrayAccessData(V_ARRAY(&a), &pa);
    SafeArrayAccessData(V_ARRAY(&b), &pb);
    const bool same = memcmp(pa, pb, static_cast<std::size_t>(ha + 1)) == 0;
    SafeArrayUnaccessData(V_ARRAY(&a));
    SafeArrayUnaccessData(V_ARRAY(&b));
    return same;
  }
  // Any kind not listed counts as different.
  default: return false;
  }
}

TEST_F(StorageLibrary, EveryValueKindReadsBackWithItsKind) {
  {
    auto s = Open();
    for (const auto& c : KindCases) {
      const std::wstring name = Wide(c.Label);
      // Each kind is written in a write of its own, with its label as the value name.
      ASSERT_TRUE(Write(s.Get(), L"\\Kinds", name.c_str(), {c.Make()})) << c.Label;
    }
  }
  // A fresh object on the same file, both ways of reading.
  auto s = Open();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The lowercase path opens "\Kinds", so ReadValue below reads from that key.
  TBstr key(L"\\kinds");
  StgCheck(s->OpenKey(key.Get(), VARIANT_FALSE, &ok));
  ASSERT_TRUE(ok);
  for (const auto& c : KindCases) {
    TVariant expected;
    *expected = c.Make();
    const std::wstring name = Wide(c.Label);
    auto read = Read(s.Get(), L"\\Kinds", name.c_str());
    ASSERT_TRUE(read && read->size() == 1) << c.Label;
    EXPECT_TRUE(SameValue((*read)[0], *expected)) << c.Label << ": kind " << V_VT(&(*read)[0]);
    // Only the list read needs a manual clear; TVariant clears single on its own.
    VariantClear(&(*read)[0]);
    TVariant single;
    TBstr n(name);
    StgCheck(s->ReadValue(n.Get(), &single));
    EXPECT_TRUE(SameValue(*single, *expected)) << c.Label;
  }
}

TEST_F(StorageLibrary, SmallerKindsAreKeptAsTheirFrameworkKind) {
  auto s = Open();
  // VT_I2 comes back as VT_I4 and VT_R4 as VT_R8. 0.5 is exact in a float, so the widened value
  // compares equal.
  VARIANT i2; VariantInit(&i2); V_VT(&i2) = VT_I2; V_I2(&i2) = -5;
  VARIANT r4; VariantInit(&r4); V_VT(&r4) = VT_R4; V_R4(&r4) = 0.5f;
  ASSERT_TRUE(Write(s.Get(), L"\\K", L"I2;R4;", {i2, r4}));
  auto read = Read(s.Get(), L"\\K", L"I2;R4;");
  ASSERT_TRUE(read);
  EXPECT_EQ(V_VT(&(*read)[0]), VT_I4);
  EXPECT_EQ(V_I4(&(*read)[0]), -5);
  EXPECT_EQ(V_VT(&(*read)[1]), VT_R8);
  EXPECT_EQ(V_R8(&(*read)[1]), 0.5);
}

TEST_F(StorageLibrary, NameListsAndValueArrays) {
  auto s = Open();
  ASSERT_TRUE(Write(s.Get(), L"\\L", L"A;B;", {MakeI4(1), MakeBstr(L"two")}));
  // A single name without ";" and a plain value instead of an array.
  {
    TBstr k(L"\\L"), n(L"C");
    VARIANT v = MakeI4(3);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Passes a plain VARIANT, not an array, together with a name that has no ";".
    StgCheck(s->WriteValuesEx(k.Get(), VARIANT_TRUE, VARIANT_FALSE, n.Get(), &v, &ok));
    EXPECT_TRUE(ok);
  }
  // Values come back in the order asked for, value names match without case, and "Missing" gives
  // VT_EMPTY.
  auto read = Read(s.Get(), L"\\L", L"b;Missing;a;C");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 4u);
  EXPECT_EQ(std::wstring(V_BSTR(&(*read)[0])), L"two");
  EXPECT_EQ(V_VT(&(*read)[1]), VT_EMPTY);
  EXPECT_EQ(V_I4(&(*read)[2]), 1);
  EXPECT_EQ(V_I4(&(*read)[3]), 3);
  for (auto& v : *read) VariantClear(&v);
  // VT_EMPTY deletes a value.
  VARIANT empty;
  VariantInit(&empty);
  // A VT_EMPTY value removes A from the key.
  ASSERT_TRUE(Write(s.Get(), L"\\L", L"A;", {empty}));
  TVariant names;
  TBstr k(L"\\L");
  StgCheck(s->GetValueNames(k.Get(), &names));
  // The remaining names, in the order the library returns them.
  EXPECT_EQ(Texts(*names), (std::vector<std::wstring>{L"B", L"C"}));
}

TEST_F(StorageLibrary, RefusedWritesChangeNothing) {
  auto s = Open();
  ASSERT_TRUE(Write(s.Get(), L"\\R", L"A;B;", {MakeI4(1), MakeI4(2)}));
  struct TBad {
    const char* Label;
    const wchar_t* Names;
    std::vector<VARIANT> (*Items)();
  };
  // Each bad write pairs a valid 9 for A with a bad item, so a partial write would show as a
  // changed A.
  const TBad bad[] = {
      {"fewer values than names", L"A;B;C;", [] { return std::vector<VARIANT>{MakeI4(9), MakeI4(9)}; }},
      {"an integer beyond 32 bits", L"A;B;", [] {
         VARIANT v; VariantInit(&v); V_VT(&v) = VT_I8; V_I8(&v) = 1LL << 40;
         return std::vector<VARIANT>{MakeI4(9), v}; }},
      {"an error value", L"A;B;", [] {
         VARIANT v; VariantInit(&v); V_VT(&v) = VT_ERROR; V_ERROR(&v) = 5;
         return std::vector<VARIANT>{MakeI4(9), v}; }},
      // SQLite would keep a NaN as a null, read back as 0.0.
      {"a float NaN", L"A;B;", [] {
         VARIANT v; VariantInit(&v); V_VT(&v) = VT_R8; V_R8(&v) = std::nan("");
         return std::vector<VARIANT>{MakeI4(9), v}; }},
      {"an infinite float", L"A;B;", [] {
         VARIANT v; VariantInit(&v); V_VT(&v) = VT_R4; V_R4(&v) = -HUGE_VALF;
         return std::vector<VARIANT>{MakeI4(9), v}; }},
      {"an infinite date", L"A;B;", [] {
         VARIANT v; VariantInit(&v); V_VT(&v) = VT_DATE; V_DATE(&v) = HUGE_VAL;
         return std::vector<VARIANT>{MakeI4(9), v}; }},
  };
  for (const auto& b : bad) {
    TVariant values;
    auto items = b.Items();
    StgMakeArray(items, *values);
    TBstr k(L"\\R"), n(b.Names);
    // ok starts out true, so the check below proves the call cleared it.
    VARIANT_BOOL ok = VARIANT_TRUE;
    const HRESULT hr = s->WriteValuesEx(k.Get(), VARIANT_TRUE, VARIANT_FALSE, n.Get(), &values, &ok);
    EXPECT_EQ(hr, E_INVALIDARG) << b.Label;
    EXPECT_FALSE(StgErrorText(hr).empty());
    EXPECT_FALSE(ok);
  }
  auto read = Read(s.Get(), L"\\R", L"A;B;");
  // A and B still hold 1 and 2 after all six refusals.
  EXPECT_EQ(V_I4(&(*read)[0]), 1);
  EXPECT_EQ(V_I4(&(*read)[1]), 2);
}

// ---- keys ---------------------------------------------------------------------

TEST_F(StorageLibrary, KeysCompareWithoutCaseAndKeepTheirNames) {
  auto s = Open();
  ASSERT_TRUE(Write(s.Get(), L"\\Alpha\\Beta\\Čtvrtý", L"V", {MakeI4(7)}));
  // A different case and a trailing backslash reach the same key.
  auto read = Read(s.Get(), L"\\ALPHA\\beta\\čTVRTÝ\\", L"v");
  ASSERT_TRUE(read);
  EXPECT_EQ(V_I4(&(*read)[0]), 7);
  TVariant names;
  TBstr k(L"\\alpha\\BETA");
  StgCheck(s->GetKeyNames(k.Get(), &names));
  // The child is listed under the case it was written with.
  EXPECT_EQ(Texts(*names), std::vector<std::wstring>{L"Čtvrtý"});
}

TEST_F(StorageLibrary, AFailedOpenKeyLeavesTheStorageAtTheRoot) {
  auto s = Open();
  ASSERT_TRUE(Write(s.Get(), L"\\Alpha\\Beta", L"Where", {MakeBstr(L"below Alpha")}));
  ASSERT_TRUE(Write(s.Get(), L"\\Beta", L"Where", {MakeBstr(L"below the root")}));
  VARIANT_BOOL ok = VARIANT_FALSE;
  TBstr alpha(L"\\Alpha"), missing(L"Missing"), beta(L"Beta"), where(L"Where");
  StgCheck(s->OpenKey(alpha.Get(), VARIANT_FALSE, &ok));
  ASSERT_TRUE(ok);
  // The failed open resets the current key to the root, so the relative "Beta" below resolves from
  // there.
  StgCheck(s->OpenKey(missing.Get(), VARIANT_FALSE, &ok));
  ASSERT_FALSE(ok);
  StgCheck(s->OpenKey(beta.Get(), VARIANT_FALSE, &ok));
  ASSERT_TRUE(ok);
  TVariant value;
  StgCheck(s->ReadValue(where.Get(), &value));
  ASSERT_EQ(V_VT(&*value), VT_BSTR);
  EXPECT_EQ(std::wstring(V_BSTR(&*value)), L"below the root") << "Beta is taken from the root after the failure";
}

TEST_F(StorageLibrary, RelativeKeysFollowTheCurrentKey) {
  auto s = Open();
  VARIANT_BOOL ok = VARIANT_TRUE;
  TBstr a(L"\\A"), b(L"B"), missing(L"Missing");
  StgCheck(s->OpenKey(a.Get(), VARIANT_FALSE, &ok));
  EXPECT_FALSE(ok) << "a missing key does not open without CanCreate";
  StgCheck(s->OpenKey(a.Get(), VARIANT_TRUE, &ok));
  EXPECT_TRUE(ok);
  StgCheck(s->OpenKey(b.Get(), VARIANT_TRUE, &ok));
  EXPECT_TRUE(ok);
  // An empty key means the current key, here "\A\B".
  ASSERT_TRUE(Write(s.Get(), L"", L"Here", {MakeI4(5)})) << "the empty key is the current key";
  StgCheck(s->OpenKey(missing.Get(), VARIANT_FALSE, &ok));
  EXPECT_FALSE(ok) << "a missing relative key does not open either";
  auto read = Read(s.Get(), L"\\A\\B", L"Here");
  ASSERT_TRUE(read);
  EXPECT_EQ(V_I4(&(*read)[0]), 5);
  // Root codes are separate trees.
  StgCheck(s->SetRootKey(3));
  EXPECT_FALSE(Read(s.Get(), L"\\A\\B", L"Here"));
}

TEST_F(StorageLibrary, DotDotAndEmptySegmentsArePlainKeys) {
  auto s = Open();
  // Values 1 to 6 go to six keys. If ".." or empty segments were resolved, "\A\..\B" would land on
  // "\B" and read 3 instead of 1.
  const wchar_t* keys[] = {L"\\A\\..\\B", L"\\A\\\\B", L"\\B", L"\\A\\B", L"\\..\\..\\Windows", L"\\A\\."};
  int i = 0;
  for (const auto* k : keys) ASSERT_TRUE(Write(s.Get(), k, L"N", {MakeI4(++i)})) << Utf8FromWide(k);
  i = 0;
  for (const auto* k : keys) {
    auto read = Read(s.Get(), k, L"N");
    ASSERT_TRUE(read) << Utf8FromWide(k);
    EXPECT_EQ(V_I4(&(*read)[0]), ++i) << Utf8FromWide(k);
  }
  TVariant names;
  TBstr a(L"\\A");
  StgCheck(s->GetKeyNames(a.Get(), &names));
  // The children of "\A" are the empty, ".", ".." and "B" segments from the paths above.
  EXPECT_EQ(Texts(*names), (std::vector<std::wstring>{L"", L".", L"..", L"B"}));
  // Nothing but the store's own files appeared in its folder or above it.
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((Wide(FDir.Path()) + L"\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    const std::wstring n = fd.cFileName;
    // The store and its companion files all start with "store.zvdb".
    EXPECT_TRUE(n == L"." || n == L".." || n.rfind(L"store.zvdb", 0) == 0) << Utf8FromWide(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

TEST_F(StorageLibrary, DeleteKeyRemovesTheSubtreeOnly) {
  auto s = Open();
  ASSERT_TRUE(Write(s.Get(), L"\\P\\C\\G", L"N", {MakeI4(1)}));
  ASSERT_TRUE(Write(s.Get(), L"\\P2", L"N", {MakeI4(2)}));
  VARIANT_BOOL ok = VARIANT_FALSE;
  TBstr p(L"\\p"), root(L"\\");
  // The lowercase "\p" deletes P with its whole subtree. The second delete finds nothing, and
  // "\P2" survives even though it shares the prefix P.
  StgCheck(s->DeleteKey(p.Get(), &ok));
  EXPECT_TRUE(ok);
  StgCheck(s->DeleteKey(p.Get(), &ok));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(Read(s.Get(), L"\\P\\C\\G", L"N"));
  EXPECT_TRUE(Read(s.Get(), L"\\P2", L"N"));
  // The root itself cannot be deleted.
  EXPECT_EQ(s->DeleteKey(root.Get(), &ok), E_INVALIDARG);
}

// ---- the library itself ------------------------------------------------------------

TEST_F(StorageLibrary, FactoryAndUnloading) {
  void* obj = nullptr;
  // An arbitrary GUID that the library does not serve.
  const zv::TGUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(FLib.Create(other, zv::IID_IUnknown, &obj), CLASS_E_CLASSNOTAVAILABLE);
  // The locks class does not give the storage interface.
  EXPECT_EQ(FLib.Create(zv::CLSID_ZvComLocks, zv::IID_IZvComStorage, &obj), E_NOINTERFACE);
  // S_OK while no object is alive, and S_FALSE while one is.
  EXPECT_EQ(FLib.CanUnloadNow(), S_OK);
  {
    auto s = FLib.NewStorage();
    EXPECT_EQ(FLib.CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(FLib.CanUnloadNow(), S_OK);
  auto s = FLib.NewStorage();
  TBstr k(L"\\A");
  VARIANT_BOOL ok = VARIANT_TRUE;
  // Any key call before Open fails with ZvSTG_E_NOTOPEN and leaves ok false.
  const HRESULT hr = s->OpenKey(k.Get(), VARIANT_TRUE, &ok);
  EXPECT_EQ(hr, zv::ZvSTG_E_NOTOPEN);
  EXPECT_FALSE(ok);
}

// ---- bad store files ---------------------------------------------------------------

TEST_F(StorageLibrary, AFileThatIsNoStoreIsRefusedAndLeftAsItWas) {
  std::string damaged;
  {
    // A real store with enough keys to fill several pages, then damaged.
    auto s = Open(FDir / "damaged.zvdb");
    std::vector<VARIANT> items;
    std::wstring names;
    for (int i = 0; i < 300; ++i) {
      items.push_back(MakeBstr(L"value value value value value value value value"));
      names += L"Name" + std::to_wstring(i) + L";";
    }
    ASSERT_TRUE(Write(s.Get(), L"\\Many", names.c_str(), items));
  }
  damaged = ReadBytes(FDir / "damaged.zvdb");
  ASSERT_GT(damaged.size(), 8192u);
  // Every seventh byte from 4096 on is overwritten and the first page is left intact, so Open may
  // pass and the damage may show only when the values are read.
  for (std::size_t i = 4096; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(0xA5);
  const std::string files[][2] = {
      {FDir.File("text.zvdb", "This is a plain text file, not a database.\r\n"), "text"},
      {FDir.File("damaged.zvdb", damaged), "damaged"},
      {FDir.File("header.zvdb", std::string("SQLite format 3\0", 16) + std::string(2000, '\x7f')), "bad header"},
  };
  for (const auto& f : files) {
    const std::string before = ReadBytes(f[0]);
    auto s = FLib.NewStorage();
    // Empty computer and user names.
    TBstr name(Wide(f[0])), none(L"");
    HRESULT hr = s->Open(name.Get(), VARIANT_FALSE, none.Get(), none.Get());
    if (SUCCEEDED(hr)) { // damage may show only on reading
      TVariant values;
      TBstr k(L"\\Many"), n(L"Name1;Name299;");
      VARIANT_BOOL ok = VARIANT_FALSE;
      s->SetRootKey(1);
      hr = s->ReadValuesEx(k.Get(), VARIANT_FALSE, VARIANT_FALSE, n.Get(), &values, &ok);
    }
    EXPECT_EQ(hr, zv::ZvSTG_E_NOTSTORE) << f[1];
    const std::string text = StgErrorText(hr);
    EXPECT_NE(text.find("not a storage file"), std::string::npos) << f[1] << ": " << text;
    // The object is released before comparing, so it holds no open handle on the file.
    s.Reset();
    EXPECT_EQ(ReadBytes(f[0]), before) << f[1];
    // A refused file must not gain a WAL file beside it.
    EXPECT_FALSE(Exists(Wide(f[0] + "-wal"))) << f[1];
  }
}

// ---- locks -----------------------------------------------------------------------

bool Lock(zv::IZvComLocks* l, const wchar_t* name) {
  TBstr n(name);
  VARIANT_BOOL ok = VARIANT_FALSE;
  StgCheck(l->Lock(n.Get(), &ok));
  return ok != VARIANT_FALSE;
}

TEST_F(StorageLibrary, LocksAreGrantedOnceAndDoNotWait) {
  // Two lock objects in one process are separate holders.
  auto a = FLib.NewLocks(), b = FLib.NewLocks();
  TBstr file(Wide(StorePath()));
  StgCheck(a->Open(file.Get()));
  StgCheck(b->Open(file.Get()));
  EXPECT_TRUE(Lock(a.Get(), L"00001\\Alpha"));
  EXPECT_FALSE(Lock(a.Get(), L"00001\\Alpha")) << "the holder itself does not get it twice";
  EXPECT_FALSE(Lock(b.Get(), L"00001\\ALPHA")) << "names compare without case";
  EXPECT_TRUE(Lock(b.Get(), L"00001\\Beta"));
  TBstr alpha(L"00001\\alpha"), beta(L"00001\\Beta");
  // A name held by another object is left alone.
  StgCheck(b->Unlock(alpha.Get())); // not b's: nothing happens
  EXPECT_FALSE(Lock(b.Get(), L"00001\\Alpha"));
  StgCheck(a->Unlock(alpha.Get()));
  EXPECT_TRUE(Lock(b.Get(), L"00001\\Alpha"));
  // Once b is released, "Beta" is free for a.
  b.Reset(); // releasing the object gives back its locks
  EXPECT_TRUE(Lock(a.Get(), L"00001\\Beta"));
}

TEST_F(StorageLibrary, LocksAreKeptByTheirExactNames) {
  // Two names whose 62-bit FNV-1a hashes are equal: an offset made from a
  // hash of the name gave both one byte of the lock file.
  const wchar_t* const kTwins[] = {L"00001\\&MV&&{R2~61", L"00001\\ZD?APW!~K53"};
  auto a = FLib.NewLocks(), b = FLib.NewLocks();
  TBstr file(Wide(StorePath()));
  StgCheck(a->Open(file.Get()));
  StgCheck(b->Open(file.Get()));
  EXPECT_TRUE(Lock(a.Get(), kTwins[0]));
  EXPECT_TRUE(Lock(b.Get(), kTwins[1])) << "another key's lock stands in the way";
  // Many names at once, each granted once; a new lock object of the
  // process sees the names the others wrote into the table.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(Lock(a.Get(), (L"00001\\K" + std::to_wstring(i)).c_str())) << i;
  auto c = FLib.NewLocks();
  StgCheck(c->Open(file.Get()));
  // Lowercase names are refused, because a holds them under their folded form.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(Lock(c.Get(), (L"00001\\k" + std::to_wstring(i)).c_str())) << i;
  a.Reset();
  // Once a is released, both its names and the twin are free again.
  EXPECT_TRUE(Lock(c.Get(), L"00001\\K7"));
  EXPECT_TRUE(Lock(c.Get(), kTwins[0]));
}

TEST_F(StorageLibrary, ALockOfAKilledProcessIsFree) {
  const std::wstring ready = Wide(FDir / "locked.ready");
  // The helper takes the lock on "00001\Key", then creates the ready file.
  TChild child(L"lock \"" + Wide(StorePath()) + L"\" 00001\\Key \"" + ready + L"\"");
  ASSERT_TRUE(WaitForFile(ready, child));
  auto locks = FLib.NewLocks();
  TBstr file(Wide(StorePath()));
  StgCheck(locks->Open(file.Get()));
  EXPECT_FALSE(Lock(locks.Get(), L"00001\\Key"));
  child.Kill();
  bool free = false;
  // Polls up to 100 times, 100 ms apart, which is ten seconds, for the killed holder's lock to
  // come free.
  for (int i = 0; i < 100 && !free; ++i) {
    free = Lock(locks.Get(), L"00001\\Key");
    if (!free) Sleep(100);
  }
  EXPECT_TRUE(free);
}

// ---- several processes ---------------------------------------------------------------

TEST_F(StorageLibrary, TwoProcessesOnOneStore) {
  // The returned object is dropped at once; only the file is needed.
  Open(); // the file exists before both start
  TChild writer(L"write \"" + Wide(StorePath()) + L"\" 1000");
  auto s = Open();
  int reads = 0;
  long code = -1;
  std::wstring names;
  for (int i = 0; i < 1000; ++i) names += L"V" + std::to_wstring(i) + L";";
  while ((code = writer.Wait(0)) == -1) {
    auto read = Read(s.Get(), L"\\Concurrent", names.c_str()); // raises on any error
    if (read) {
      // What is there is right, and the values come in write order.
      bool gap = false;
      for (int i = 0; i < 1000; ++i) {
        const VARIANT& v = (*read)[static_cast<std::size_t>(i)];
        if (V_VT(&v) == VT_EMPTY) gap = true;
        else {
          EXPECT_FALSE(gap) << "V" << i << " came before an earlier one";
          EXPECT_EQ(V_I4(&v), i);
        }
      }
      for (auto& v : *read) VariantClear(&v);
    }
    ++reads;
    // A short pause between reads, which also ends the loop once the writer exits.
    if (writer.Wait(20) != -1) break;
  }
  // An exit code of 0 means the helper finished every write.
  EXPECT_EQ(writer.Wait(INFINITE), 0);
  EXPECT_GT(reads, 0);
  auto read = Read(s.Get(), L"\\Concurrent", names.c_str());
  ASSERT_TRUE(read);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(V_VT(&(*read)[i]), VT_I4);
    EXPECT_EQ(V_I4(&(*read)[i]), i);
  }
}

TEST_F(StorageLibrary, TwoWritersOnOneKeyBothFinish) {
  // Both processes write the same key at once, each value in a transaction
  // of its own: a writer that met the other's transaction must wait for it
  // (busy time-out, BEGIN IMMEDIATE), not fail.
  Open(); // the file exists before both start
  // Each helper writes its own prefix, P or Q, from 0 to 299.
  constexpr int KCount = 300;
  TChild first(L"write \"" + Wide(StorePath()) + L"\" " + std::to_wstring(KCount) + L" P");
  TChild second(L"write \"" + Wide(StorePath()) + L"\" " + std::to_wstring(KCount) + L" Q");
  EXPECT_EQ(first.Wait(INFINITE), 0);
  EXPECT_EQ(second.Wait(INFINITE), 0);
  auto s = Open();
  std::wstring names;
  for (const wchar_t* prefix : {L"P", L"Q"})
    for (int i = 0; i < KCount; ++i) names += prefix + std::to_wstring(i) + L";";
  auto read = Read(s.Get(), L"\\Concurrent", names.c_str());
  ASSERT_TRUE(read);
  int missing = 0;
  for (int i = 0; i < 2 * KCount; ++i) {
    const VARIANT& v = (*read)[static_cast<std::size_t>(i)];
    // Index 300 is Q0, so the expected value is i % KCount, here 0.
    if (V_VT(&v) != VT_I4 || V_I4(&v) != i % KCount) ++missing;
  }
  EXPECT_EQ(missing, 0);
}

TEST_F(StorageLibrary, AProcessKilledInAWriteLeavesAllOrNone) {
  const std::wstring ready = Wide(FDir / "batches.ready");
  constexpr int KCount = 3000;
  {
    // The helper writes batches of KCount values that all share one number, and makes the ready
    // file once it has started.
    TChild writer(L"batches \"" + Wide(StorePath()) + L"\" " + std::to_wstring(KCount) + L" \"" + ready + L"\"");
    ASSERT_TRUE(WaitForFile(ready, writer));
    // Gives the helper time to be inside a batch when it is killed.
    Sleep(300);
    writer.Kill();
  }
  auto s = Open();
  std::wstring names;
  for (int i = 0; i < KCount; ++i) names += L"B" + std::to_wstring(i) + L";";
  auto read = Read(s.Get(), L"\\Batches", names.c_str());
  ASSERT_TRUE(read);
  const int first = V_I4(&(*read)[0]);
  // At least one batch was committed before the kill.
  EXPECT_GE(first, 1);
  int mixed = 0;
  for (const auto& v : *read)
    if (V_VT(&v) != VT_I4 || V_I4(&v) != first) ++mixed;
  EXPECT_EQ(mixed, 0) << "every value comes from the same write";
}

} // namespace
