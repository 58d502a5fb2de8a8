// The thread's error information through the platform's error object.
#include "rtl/ErrorInfo.h"

#include <windows.h>

#include <oaidl.h>
#include <oleauto.h>

#include "rtl/VariantOle.h"
#include "rtl/WideText.h"

namespace zv {

namespace {

// Takes ownership of s, which the TBStr frees on return; a null BSTR gives an empty text, and the
// length comes from SysStringLen, so embedded zero characters are kept.
std::string TextOf(BSTR s) {
  const TBStr owner(s);
  return s ? CP1250FromWide(std::wstring_view(s, SysStringLen(s))) : std::string();
}

TBStr NewText(const std::string& text) {
  const std::wstring w = WideFromCP1250(text);
  return TBStr(SysAllocStringLen(w.data(), static_cast<UINT>(w.size())));
}

} // namespace

// When the platform cannot create an error object, the call does nothing and the thread's earlier
// error information stays in place.
void ZvSetErrorInfo(const TZvErrorInfo& info) {
  ICreateErrorInfo* create = nullptr;
  if (CreateErrorInfo(&create) != S_OK || !create) return;
  const TBStr source = NewText(info.Source), description = NewText(info.Description);
  create->SetSource(source.Get());
  create->SetDescription(description.Get());
  create->SetHelpContext(static_cast<DWORD>(info.HelpContext));
  IErrorInfo* error = nullptr;
  if (create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)) == S_OK && error) {
    // SetErrorInfo keeps its own reference, so ours is released right after.
    SetErrorInfo(0, error);
    error->Release();
  }
  create->Release();
}

std::optional<TZvErrorInfo> ZvTakeErrorInfo() {
  IErrorInfo* error = nullptr;
  // GetErrorInfo hands over the object and clears it from the thread, which makes this a take; it
  // returns S_FALSE when there is none.
  if (GetErrorInfo(0, &error) != S_OK || !error) return std::nullopt;
  TZvErrorInfo info;
  BSTR s = nullptr;
  if (SUCCEEDED(error->GetSource(&s))) info.Source = TextOf(s);
  s = nullptr;
  if (SUCCEEDED(error->GetDescription(&s))) info.Description = TextOf(s);
  DWORD help = 0;
  if (SUCCEEDED(error->GetHelpContext(&help))) info.HelpContext = static_cast<std::int32_t>(help);
  error->Release();
  return info;
}

} // namespace zv
