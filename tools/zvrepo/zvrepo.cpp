// zvrepo: looks at and changes the repository of an installation, for the
// people who set one up. It goes through the storage library ZvStg10.dll as
// the framework does; `zvrepo --help` lists the commands. Exit codes: 0
// success, 1 failure (also a key or value that is not there), 2 usage error.
// Texts are written in the console's encoding (host/ConsoleText.h).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "StgClient_win.h"
#include "Diagnose_win.h"
#include "StgConfig_win.h"
#include "StgStore.h"
#include "host/ConsoleText.h"
#include "host/uFunc.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Interface.h"
#include "rtl/Guid.h"
#include "rtl/WideText.h"

using namespace zvstg;

namespace {

// Exit codes returned by Run and wmain: kUsage comes only from a caught TUsage; kFailed comes from
// a missing key or value, a refused value, a write the library reports as not done, or any
// std::exception.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Printed unchanged by --help, which wmain handles before any other argument is looked at.
const char* const kUsageText =
    "Usage: zvrepo [--dll LIBRARY] [--store FILE] [/LOCAL | /REMOTE | /SELFREMOTE] COMMAND ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  list ROOT [KEY]                  keys and values below KEY (default \\), recursively\n"
    "  get ROOT KEY NAME                one value: its kind and text\n"
    "  set ROOT KEY NAME KIND VALUE     writes a value; KIND is string, integer, boolean,\n"
    "                                   float, currency, datetime (YYYY-MM-DD[ HH:MM:SS]),\n"
    "                                   binary (hex digits) or null\n"
    "  delete ROOT KEY [NAME]           deletes the key with all below it, or one value\n"
    "  register CLASSID LIBRARY [--internal] [--remote]\n"
    "                                   registers a class in root 3: key \\ + packed class id,\n"
    "                                   values Internal, Remote and Path\n"
    "  install-path FOLDER              sets the installation folder (root 0, \\INSTALL, Path)\n"
    "  check                            reads the whole store file for damage (the storage library\n"
    "                                   checks a file only at its first opening in a process)\n"
    "  config                           the object manager's settings in force and their source\n"
    "  which CLSID                      the class's registration, its library and the way a\n"
    "                                   creation would take (local library, main program,\n"
    "                                   application server and provider)\n"
    "  new CLSID [IID] [--repeat N]     creates an object of the class (IID default IUnknown)\n"
    "                                   and releases it; on failure the error and the trace\n"
    "                                   lines behind it; with --repeat the time per creation\n"
    "\n"
    "CLSID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} or the 26-character packed form.\n"
    "/LOCAL, /REMOTE, /SELFREMOTE: the storage mode, as for any framework program\n"
    "(config, which and new; the first one found counts).\n"
    "ROOT is a root code 0..255 (0 installation settings, 3 class registrations).\n"
    "--dll: the storage library (default: ZvStg10.dll beside zvrepo).\n"
    "--store: the store file (default: the configured StorageFile, as the framework finds it).\n"
    "  With which and new, class registrations come from that file directly instead of\n"
    "  through the repository: how a client's remote creations are checked, since a\n"
    "  client reaches its repository only through the application server.\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

// Thrown for a malformed command line (unknown command or kind, wrong argument count, unparsable
// number). wmain catches it, prints the text with a hint to --help, and exits 2.
struct TUsage {
  std::string Text;
};
// A value that is well formed but cannot be stored: outside its kind's range,
// or a date that does not exist. Exit 1, nothing written.
struct TRefused {
  std::string Text;
};

// Every line for stdout passes through here and is converted to CP1250 before the console write;
// error texts go to stderr through wmain's handlers instead.
void Out(const std::wstring& text) { zv::ZvConsoleWrite(stdout, zv::CP1250FromWide(text)); }

// Accepts only a complete decimal number 0..255. An empty string, trailing characters ("3x", where
// end is not at the terminator) or an out-of-range value all raise TUsage.
int ParseRoot(const std::wstring& s) {
  wchar_t* end = nullptr;
  const long v = std::wcstol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < 0 || v > 255) throw TUsage{"ROOT must be a number 0..255"};
  return static_cast<int>(v);
}

// ---- values as text --------------------------------------------------------

std::wstring KindName(VARTYPE vt) {
  // Maps the variant types that ParseValue can produce back to the KIND words of the usage text;
  // any other stored type shows as "?".
  switch (vt) {
  case VT_BSTR: return L"string";
  case VT_I4: return L"integer";
  case VT_BOOL: return L"boolean";
  case VT_R8: return L"float";
  case VT_CY: return L"currency";
  case VT_DATE: return L"datetime";
  case VT_ARRAY | VT_UI1: return L"binary";
  case VT_NULL: return L"null";
  default: return L"?";
  }
}

// Renders a stored value as text. Apart from currency, which keeps its four places, the layout is
// the one ParseValue accepts, so get output can mostly be fed back to set.
std::wstring ValueText(const VARIANT& v) {
  wchar_t buf[64];
  switch (V_VT(&v)) {
  case VT_BSTR: return std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
  case VT_I4: return std::to_wstring(V_I4(&v));
  case VT_BOOL: return V_BOOL(&v) ? L"true" : L"false";
  // %.17g prints enough digits for the text to read back as the same double.
  case VT_R8: std::swprintf(buf, 64, L"%.17g", V_R8(&v)); return buf;
  case VT_CY: {
    const long long n = V_CY(&v).int64;
    // Negates through unsigned arithmetic, so the most negative currency, -922337203685477.5808,
    // does not overflow. Example: int64 -12300 gives a = 12300, printed "-1.2300".
    const unsigned long long a = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    std::swprintf(buf, 64, L"%ls%llu.%04llu", n < 0 ? L"-" : L"", a / 10000, a % 10000);
    return buf;
  }
  case VT_DATE: {
    SYSTEMTIME t{};
    // A date that cannot be converted prints "?" rather than a wrong date.
    if (!VariantTimeToSystemTime(V_DATE(&v), &t)) return L"?";
    std::swprintf(buf, 64, L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return buf;
  }
  // Walks the bytes from index 0 to the upper bound. An empty array reports upper bound -1, so
  // nothing is printed.
  case VT_ARRAY | VT_UI1: {
    LONG hi = -1;
    SafeArrayGetUBound(V_ARRAY(&v), 1, &hi);
    unsigned char* p = nullptr;
    SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void**>(&p));
    std::wstring out;
    for (LONG i = 0; i <= hi; ++i) {
      std::swprintf(buf, 64, L"%02X", p[i]);
      out += buf;
    }
    SafeArrayUnaccessData(V_ARRAY(&v));
    return out;
  }
  default: return L"";
  }
}

// The value of text as KIND; raises TUsage for text that does not fit.
void ParseValue(const std::wstring& kind, const std::wstring& text, VARIANT& v) {
  // Starts from VT_EMPTY, so a throw leaves v holding nothing that needs freeing.
  VariantInit(&v);
  // bad means malformed text (TUsage, exit 2); refused means well-formed text that cannot be
  // stored (TRefused, exit 1). Both return the object, so call sites read "throw bad()".
  auto bad = [&] { return TUsage{"not a " + zv::CP1250FromWide(kind) + " value: " + zv::CP1250FromWide(text)}; };
  auto refused = [&](const char* why) {
    return TRefused{zv::CP1250FromWide(kind) + " value " + zv::CP1250FromWide(text) + " " + why};
  };
  wchar_t* end = nullptr;
  if (kind == L"string") {
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  } else if (kind == L"integer") {
    // errno is reset so that an ERANGE from wcstoll can be seen. Example: "3000000000" parses as
    // long long but exceeds INT32_MAX, so it is refused, not rejected as malformed.
    errno = 0;
    const long long n = std::wcstoll(text.c_str(), &end, 10);
    if (text.empty() || *end) throw bad();
    if (errno || n < INT32_MIN || n > INT32_MAX) throw refused("is outside the 32-bit range");
    V_VT(&v) = VT_I4;
    V_I4(&v) = static_cast<LONG>(n);
  } else if (kind == L"boolean") {
    V_VT(&v) = VT_BOOL;
    // Only these exact lower-case spellings are accepted; "True" or "YES" raise TUsage.
    if (text == L"true" || text == L"1" || text == L"yes") V_BOOL(&v) = VARIANT_TRUE;
    else if (text == L"false" || text == L"0" || text == L"no") V_BOOL(&v) = VARIANT_FALSE;
    else throw bad();
  } else if (kind == L"float") {
    // Needs the whole text consumed, but there is no range check here.
    const double d = std::wcstod(text.c_str(), &end);
    if (text.empty() || *end) throw bad();
    V_VT(&v) = VT_R8;
    V_R8(&v) = d;
  } else if (kind == L"currency") {
    // Exact: digits, at most four after the point, within the range of a
    // 64-bit count of ten-thousandths (-922337203685477.5808 to
    // 922337203685477.5807).
    std::size_t i = 0;
    // A leading minus is the only sign allowed; a "+" fails the end-of-text test below.
    const bool negative = !text.empty() && text[0] == L'-';
    if (negative) ++i;
    unsigned long long whole = 0, frac = 0;
    int fracDigits = 0, digits = 0;
    bool tooLarge = false;
    // Once whole exceeds 922337203685477, later digits stop accumulating, so whole * 10000 cannot
    // wrap. tooLarge then refuses the value.
    for (; i < text.size() && iswdigit(text[i]); ++i, ++digits) {
      if (!tooLarge) whole = whole * 10 + static_cast<unsigned>(text[i] - L'0');
      if (whole > 922337203685477ull) tooLarge = true;
    }
    // At most four fraction digits are consumed. A fifth leaves i short of the end, so "1.23456"
    // is malformed, not rounded.
    if (i < text.size() && text[i] == L'.')
      for (++i; i < text.size() && iswdigit(text[i]) && fracDigits < 4; ++i, ++fracDigits, ++digits)
        frac = frac * 10 + static_cast<unsigned>(text[i] - L'0');
    // digits counts both parts, so "-", "." and "" are malformed while ".5" and "5." are accepted.
    if (i != text.size() || digits == 0) throw bad();
    while (fracDigits++ < 4) frac *= 10;
    // The negative limit is one larger. Example: "-922337203685477.5808" scales to
    // 9223372036854775808, which is allowed and wraps to INT64_MIN, while the same positive text
    // is refused.
    const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (tooLarge || whole * 10000 + frac > limit) throw refused("is outside the currency range");
    // Example: "1.23": frac 23 is padded to 2300, so scaled = 1 * 10000 + 2300 = 12300.
    const unsigned long long scaled = whole * 10000 + frac;
    V_VT(&v) = VT_CY;
    V_CY(&v).int64 = negative ? static_cast<long long>(0ull - scaled) : static_cast<long long>(scaled);
  } else if (kind == L"datetime") {
    SYSTEMTIME t{};
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    wchar_t extra = 0;
    // n is 3 for a date alone and 6 with a time. A character after the seconds makes n 7, so it is
    // rejected.
    const int n = std::swscanf(text.c_str(), L"%4u-%2u-%2u %2u:%2u:%2u%lc", &y, &mo, &d, &h, &mi, &s, &extra);
    if (n != 3 && n != 6) throw bad();
    t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi), t.wSecond = static_cast<WORD>(s);
    double date = 0;
    // Field ranges are checked before the month-length table is indexed by mo - 1.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) throw bad();
    // The system's conversion rolls 30 February over into March; a day the
    // month lacks, and a year outside 100..9999 (the date kind's range),
    // are refused instead.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Leap years follow the Gregorian rule: 2000 is leap, 1900 is not. So "1900-02-29" is refused.
    const unsigned monthDays[] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 100 || d > monthDays[mo - 1]) throw refused("is not a date that exists");
    if (!SystemTimeToVariantTime(&t, &date)) throw refused("cannot be stored as a date");
    V_VT(&v) = VT_DATE;
    V_DATE(&v) = date;
  } else if (kind == L"binary") {
    // Each byte takes exactly two hex digits, so an odd length is malformed.
    if (text.size() % 2) throw bad();
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      const std::wstring pair = text.substr(i, 2);
      const unsigned long b = std::wcstoul(pair.c_str(), &end, 16);
      // wcstoul would skip leading space or a sign. Testing the first character rejects " F" and
      // "+F", and *end rejects "F+".
      if (*end || !iswxdigit(pair[0])) throw bad();
      bytes.push_back(static_cast<unsigned char>(b));
    }
    // A zero-based vector of bytes.size() elements. Empty text gives an empty array, and the copy
    // is skipped for it.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* p = nullptr;
    SafeArrayAccessData(a, &p);
    if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
    SafeArrayUnaccessData(a);
    V_VT(&v) = VT_ARRAY | VT_UI1;
    V_ARRAY(&v) = a;
  } else if (kind == L"null") {
    V_VT(&v) = VT_NULL;
  } else {
    throw TUsage{"unknown kind " + zv::CP1250FromWide(kind)};
  }
}

// ---- commands -------------------------------------------------------------

struct TTool {
  // The storage every command works on. Run sets it either from the application server or from the
  // storage library.
  zv::TComPtr<zv::IZvComStorage> S;

  // Selects the root that later key paths refer to; each command sets it before reading or
  // writing.
  void Root(int root) { StgCheck(S->SetRootKey(static_cast<std::uint8_t>(root))); }

  // Names is a semicolon-terminated list ("Path;" or "Internal;Remote;Path;") matching items in
  // order. The items are cleared here once the array is built, so callers must not use them
  // afterwards.
  bool Write(const std::wstring& key, const std::wstring& names, std::vector<VARIANT> items) {
    TVariant values;
    StgMakeArray(items, *values);
    for (auto& v : items) VariantClear(&v);
    TBstr k(key), n(names);
    VARIANT_BOOL ok = VARIANT_FALSE;
    StgCheck(S->WriteValuesEx(k.Get(), VARIANT_TRUE, VARIANT_FALSE, n.Get(), &values, &ok));
    return ok != VARIANT_FALSE;
  }

  // exists is false when the library returns no list at all (VT_EMPTY). An existing key without
  // names still yields an empty result with exists true.
  std::vector<std::wstring> Names(const std::wstring& key, bool keys, bool& exists) {
    TVariant list;
    TBstr k(key);
    StgCheck(keys ? S->GetKeyNames(k.Get(), &list) : S->GetValueNames(k.Get(), &list));
    exists = V_VT(&*list) != VT_EMPTY;
    std::vector<std::wstring> out;
    for (auto& v : StgArrayItems(*list)) {
      out.emplace_back(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
      VariantClear(&v);
    }
    return out;
  }

  // Reads each value by itself and prints it only when exactly one item comes back. It then
  // recurses into child keys depth-first, printing each key path before its values.
  void ListKey(const std::wstring& key) {
    bool exists = false;
    const auto values = Names(key, false, exists);
    Out(key + L"\n");
    for (const auto& name : values) {
      TVariant v;
      TBstr k(key), n(name + L";");
      VARIANT_BOOL ok = VARIANT_FALSE;
      StgCheck(S->ReadValuesEx(k.Get(), VARIANT_FALSE, VARIANT_FALSE, n.Get(), &v, &ok));
      auto items = StgArrayItems(*v);
      if (items.size() == 1) Out(L"  " + name + L" (" + KindName(V_VT(&items[0])) + L") = " + ValueText(items[0]) + L"\n");
      for (auto& i : items) VariantClear(&i);
    }
    for (const auto& child : Names(key, true, exists))
      ListKey((key == L"\\" ? key : key + L"\\") + child);
  }
};

// /LOCAL, /REMOTE, /SELFREMOTE (or with "-"), in any letter case.
bool IsStorageModeSwitch(const std::wstring& a) {
  // The name after the first character is compared case-insensitively, so "-local" and "/Remote"
  // both count. A lone "/" is too short.
  if (a.size() < 2 || (a[0] != L'/' && a[0] != L'-')) return false;
  const std::string name = zv::CP1250FromWide(a.substr(1));
  for (const char* s : {"LOCAL", "REMOTE", "SELFREMOTE"})
    if (zv::AnsiSameText(name, s)) return true;
  return false;
}

// Makes key paths absolute. Example: "INSTALL" becomes "\INSTALL", while "\INSTALL" is left as it
// is.
std::wstring Key(const std::wstring& k) { return (k.empty() || k[0] != L'\\') ? L"\\" + k : k; }

// Checks arity and options first, then parses ROOT, the value and the class id, and only then
// opens a storage. A usage error therefore never loads the library.
int Run(const std::vector<std::wstring>& args, std::wstring dll, const std::wstring& store,
        bool internal, bool remote, int repeat) {
  if (args.empty()) throw TUsage{"no command"};
  // Recorded before dll gets its default, so it stays true only when --dll or --store was given on
  // the command line.
  const bool chosen = !dll.empty() || !store.empty(); // a library or store named by hand
  if (dll.empty()) dll = StgProgramDir() + L"ZvStg10.dll";
  const std::wstring& cmd = args[0];
  const std::size_t n = args.size() - 1;
  // n counts the arguments after the command word. Example: "get 0 \A X" has n = 3.
  auto need = [&](std::size_t lo, std::size_t hi) {
    if (n < lo || n > hi) throw TUsage{"wrong number of arguments for " + zv::CP1250FromWide(cmd)};
  };
  // Checked before dispatch, so --repeat fails even with commands that would otherwise also fail
  // arity.
  if (repeat != 1 && cmd != L"new") throw TUsage{"--repeat is for new"};
  // config, which and new start the framework themselves and never reach the storage opening
  // below.
  if (cmd == L"config") {
    need(0, 0);
    return zvrepo::ShowConfig();
  }
  if (cmd == L"which") {
    need(1, 1);
    zv::TGUID clsid{};
    if (!zvrepo::ParseClassId(zv::CP1250FromWide(args[1]), clsid))
      throw TUsage{"not a class id: " + zv::CP1250FromWide(args[1])};
    return zvrepo::ShowClass(clsid, {dll, store});
  }
  if (cmd == L"new") {
    need(1, 2);
    zv::TGUID clsid{}, iid = zv::IID_IUnknown;
    if (!zvrepo::ParseClassId(zv::CP1250FromWide(args[1]), clsid))
      throw TUsage{"not a class id: " + zv::CP1250FromWide(args[1])};
    if (n == 2 && !zv::TryStringToGUID(zv::CP1250FromWide(args[2]), iid))
      throw TUsage{"not an interface id: " + zv::CP1250FromWide(args[2])};
    return zvrepo::NewObject(clsid, iid, repeat, {dll, store});
  }
  if (cmd == L"check") {
    need(0, 0);
    // An empty --store resolves as the configured store. A missing file gets its own message and
    // exit 1.
    const std::wstring wide = StgResolveFile(store);
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
      Out(L"zvrepo: no store file " + wide + L"\n");
      return kFailed;
    }
    const std::string file = Utf8FromWide(wide);
    // Opens the file through TStgStore directly instead of the storage interface, so the full
    // check runs in this process.
    zvstg::TStgStore checked;
    checked.Open(file);
    checked.Check();
    Out(L"ok " + WideFromUtf8(file) + L"\n");
    return kOk;
  }
  // Only the arity is checked here; the arguments are parsed in the steps below.
  if (cmd == L"list") need(1, 2);
  else if (cmd == L"get") need(3, 3);
  else if (cmd == L"set") need(5, 5);
  else if (cmd == L"delete") need(2, 3);
  else if (cmd == L"register") need(2, 2);
  else if (cmd == L"install-path") need(1, 1);
  else throw TUsage{"unknown command " + zv::CP1250FromWide(cmd)};
  // --internal and --remote are rejected unless the command is register.
  if ((internal || remote) && cmd != L"register") throw TUsage{"--internal and --remote are for register"};

  // Check the arguments before the library is touched.
  int root = 0;
  // Stays VT_EMPTY unless the command is set, so it is filled only where it is used.
  VARIANT value;
  VariantInit(&value);
  zv::TGUID clsid{};
  // For list, get, set and delete, args[1] is ROOT. register and install-path fix their root
  // themselves (3 and 0).
  if (cmd != L"register" && cmd != L"install-path") root = ParseRoot(args[1]);
  if (cmd == L"set") ParseValue(args[4], args[5], value);
  // register accepts only the braces form, while which and new also accept the packed form through
  // ParseClassId.
  if (cmd == L"register" && !zv::TryStringToGUID(zv::CP1250FromWide(args[1]), clsid))
    throw TUsage{"not a class id: " + zv::CP1250FromWide(args[1]) + " (form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})"};

  // Without --dll and --store, a workstation goes through the application
  // server as its programs do; elsewhere the storage library serves the store.
  std::optional<zv::TZvFrameworkScope> framework;
  // framework is declared before lib, and lib before t. Destruction runs in reverse, so t's
  // storage is released before the library is freed and before the framework stops, as
  // ServerStorage requires.
  std::optional<TStgLibrary> lib;
  TTool t{chosen ? nullptr : zvrepo::ServerStorage(framework)};
  // Reached with --dll or --store, or when ServerStorage returns empty on the provider's machine.
  if (!t.S) t.S = lib.emplace(dll).NewStorage();
  // An empty store name is passed through as it is; per the usage text, the configured StorageFile
  // is then used.
  TBstr file(store), computer(L""), user(L"");
  StgCheck(t.S->Open(file.Get(), VARIANT_FALSE, computer.Get(), user.Get()));

  if (cmd == L"list") {
    t.Root(root);
    const std::wstring key = Key(n == 2 ? args[2] : L"\\");
    bool exists = false;
    // Called only to learn whether the key exists; the names themselves are discarded.
    t.Names(key, true, exists);
    if (!exists) {
      Out(L"zvrepo: no key " + key + L"\n");
      return kFailed;
    }
    // A trailing backslash is dropped so child paths are not doubled. Example: "\A\" lists as
    // "\A", with children "\A\B".
    t.ListKey(key == L"\\" ? key : (key.back() == L'\\' ? key.substr(0, key.size() - 1) : key));
    return kOk;
  }
  if (cmd == L"get") {
    t.Root(root);
    TVariant v;
    TBstr k(Key(args[2])), names(args[3] + L";");
    VARIANT_BOOL ok = VARIANT_FALSE;
    StgCheck(t.S->ReadValuesEx(k.Get(), VARIANT_FALSE, VARIANT_FALSE, names.Get(), &v, &ok));
    // When the read reports not-ok, there are no items, and the value counts as missing.
    auto items = ok ? StgArrayItems(*v) : std::vector<VARIANT>{};
    // A name that is not there comes back as a VT_EMPTY item, so it is reported as missing too.
    const bool found = items.size() == 1 && V_VT(&items[0]) != VT_EMPTY;
    if (found) Out(KindName(V_VT(&items[0])) + L" " + ValueText(items[0]) + L"\n");
    else Out(L"zvrepo: no value " + args[3] + L" in " + Key(args[2]) + L"\n");
    for (auto& i : items) VariantClear(&i);
    return found ? kOk : kFailed;
  }
  if (cmd == L"set") {
    t.Root(root);
    // The one-value name list needs its terminating semicolon.
    return t.Write(Key(args[2]), args[3] + L";", {value}) ? kOk : kFailed;
  }
  if (cmd == L"delete") {
    t.Root(root);
    TBstr k(Key(args[2]));
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Two arguments delete the key with everything below it; a third names a single value.
    if (n == 2) {
      StgCheck(t.S->DeleteKey(k.Get(), &ok));
    } else {
      // DeleteValue takes no key, so the key is opened first and the value is deleted from it.
      StgCheck(t.S->OpenKey(k.Get(), VARIANT_FALSE, &ok));
      if (ok) {
        TBstr name(args[3]);
        StgCheck(t.S->DeleteValue(name.Get(), &ok));
      }
    }
    // ok is false for a missing key as well as a missing value.
    if (!ok) Out(L"zvrepo: nothing to delete\n");
    return ok ? kOk : kFailed;
  }
  if (cmd == L"register") {
    // Class registrations live in root 3 under "\" plus the packed class id, which is the layout
    // TStoreRegistrations reads.
    t.Root(3);
    VARIANT vi, vr;
    VariantInit(&vi);
    VariantInit(&vr);
    V_VT(&vi) = V_VT(&vr) = VT_BOOL;
    V_BOOL(&vi) = internal ? VARIANT_TRUE : VARIANT_FALSE;
    V_BOOL(&vr) = remote ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT path;
    // ParseValue with kind "string" cannot throw. It gives path an owned BSTR, which Write clears.
    ParseValue(L"string", args[2], path);
    const std::wstring key = L"\\" + zv::WideFromCP1250(zv::ZvPackGUID(clsid));
    return t.Write(key, L"Internal;Remote;Path;", {vi, vr, path}) ? kOk : kFailed;
  }
  // install-path
  t.Root(0);
  // install-path writes Path under "\INSTALL" in root 0, where TStoreRegistrations looks for the
  // installation folder.
  VARIANT path;
  ParseValue(L"string", args[1], path);
  return t.Write(L"\\INSTALL", L"Path;", {path}) ? kOk : kFailed;
}

} // namespace

// Options may appear anywhere among the arguments. Everything that is neither an option nor a
// storage-mode switch becomes the command and its arguments, in order.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args;
  std::wstring dll, store; // dll empty: ZvStg10.dll beside zvrepo
  bool internal = false, remote = false;
  int repeat = 1;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::wstring a = argv[i];
      // Prints the usage and exits at once, even if later arguments are malformed.
      if (a == L"--help" || a == L"-h") {
        std::fputs(kUsageText, stdout);
        return kOk;
      } else if (a == L"--dll" || a == L"--store") {
        // A trailing --dll or --store without a value is a usage error; a repeated option keeps
        // the last value given.
        if (++i >= argc) throw TUsage{zv::CP1250FromWide(a) + " needs a value"};
        (a == L"--dll" ? dll : store) = argv[i];
      } else if (a == L"--internal") {
        internal = true;
      } else if (a == L"--remote") {
        remote = true;
      } else if (a == L"--repeat") {
        wchar_t* end = nullptr;
        // wcstol runs only when a count follows, so end is read only after it has been set.
        const long v = ++i < argc ? std::wcstol(argv[i], &end, 10) : 0;
        if (i >= argc || *end || v < 1 || v > 100000000)
          throw TUsage{"--repeat needs a count 1..100000000"};
        repeat = static_cast<int>(v);
      } else if (IsStorageModeSwitch(a)) {
        // Read by the object manager from the command line itself.
      } else if (a.size() > 2 && a.compare(0, 2, L"--") == 0) {
        throw TUsage{"unknown option " + zv::CP1250FromWide(a)};
      } else {
        args.push_back(a);
      }
    }
    return Run(args, dll, store, internal, remote, repeat);
  } catch (const TUsage& u) {
    zv::ZvConsoleWrite(stderr, "zvrepo: " + u.Text + "\nTry zvrepo --help.\n");
    return kUsage;
  } catch (const TRefused& r) {
    zv::ZvConsoleWrite(stderr, "zvrepo: " + r.Text + "; nothing written\n");
    return kFailed;
  } catch (const std::exception& e) {
    zv::ZvConsoleWrite(stderr, "zvrepo: " + std::string(e.what()) + "\n");
    return kFailed;
  }
}
