// TZvMutex: a named system mutex, used by the single-instance guard of the
// storage file. Windows only (uSync_win.cpp).
//
// The constructor creates or opens the mutex without taking ownership; when
// the system refuses, it raises EAbort (the silent abort). Get waits up to
// Timeout milliseconds and is true only when ownership was obtained normally
// (an abandoned mutex gives false). The object never releases ownership by
// itself; closing the handle in the destructor ends it.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtl/Object.h"

namespace zv {

class TZvMutex : public TObject {
public:
  explicit TZvMutex(std::string_view name);
  ~TZvMutex() override;
  TZvMutex(const TZvMutex&) = delete;
  TZvMutex& operator=(const TZvMutex&) = delete;

  bool Get(std::uint32_t timeout);
  void* Handle() const { return FHandle; }

private:
  void* FHandle = nullptr;
};

} // namespace zv
