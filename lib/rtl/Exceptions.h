// The exception root of the system and the platform's own error kinds.
//
// Every failure the framework raises derives from Exception: a message text
// (8-bit, system code page) and a help context number. The platform kinds
// below carry fixed English texts that reach the user unchanged; their
// constructors take the values that fill the text's %s.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zv {

class Exception : public std::exception {
public:
  explicit Exception(std::string message, int helpContext = 0)
      : FMessage(std::move(message)), FHelpContext(helpContext) {}

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  int HelpContext() const noexcept { return FHelpContext; }
  void SetHelpContext(int helpContext) noexcept { FHelpContext = helpContext; }

  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
  int FHelpContext;
};

// Declares a platform error kind with its parent.
#define ZV_DECLARE_EXCEPTION(Name, Parent)                                    \
  class Name : public Parent {                                                \
  public:                                                                     \
    using Parent::Parent;                                                     \
  };

ZV_DECLARE_EXCEPTION(EStreamError, Exception)
ZV_DECLARE_EXCEPTION(EReadError, EStreamError)      // "Stream read error"
ZV_DECLARE_EXCEPTION(EWriteError, EStreamError)     // "Stream write error"
ZV_DECLARE_EXCEPTION(EFCreateError, EStreamError)   // "Cannot create file %s"
ZV_DECLARE_EXCEPTION(EFOpenError, EStreamError)     // "Cannot open file %s"
ZV_DECLARE_EXCEPTION(EInOutError, Exception)        // file input/output
ZV_DECLARE_EXCEPTION(EConvertError, Exception)      // text conversions, Format
ZV_DECLARE_EXCEPTION(ERegistryException, Exception) // registry access
ZV_DECLARE_EXCEPTION(EOSError, Exception)           // a failed system call
ZV_DECLARE_EXCEPTION(EListError, Exception)         // list index out of bounds
ZV_DECLARE_EXCEPTION(EInvalidOperation, Exception)  // an operation not allowed now
ZV_DECLARE_EXCEPTION(EOutOfMemory, Exception)
ZV_DECLARE_EXCEPTION(EZlibError, Exception)          // zlib's text for its code
ZV_DECLARE_EXCEPTION(ECompressionError, EZlibError)
ZV_DECLARE_EXCEPTION(EDecompressionError, EZlibError)
// The silent abort: an exception that no message accompanies ("Operation aborted").
ZV_DECLARE_EXCEPTION(EAbort, Exception)

// The fixed texts, for code that raises or compares them.
inline constexpr std::string_view SReadError = "Stream read error";
inline constexpr std::string_view SWriteError = "Stream write error";
inline constexpr std::string_view SFCreateError = "Cannot create file %s";
inline constexpr std::string_view SFOpenError = "Cannot open file %s";
inline constexpr std::string_view SInvalidRegType = "Invalid data type for '%s'";
inline constexpr std::string_view SRegSetDataFailed = "Failed to set data for '%s'";
inline constexpr std::string_view SRegGetDataFailed = "Failed to get data for '%s'";
inline constexpr std::string_view SListIndexError = "List index out of bounds (%d)";

[[noreturn]] void RaiseReadError();
[[noreturn]] void RaiseWriteError();
[[noreturn]] void RaiseCreateError(std::string_view fileName);
[[noreturn]] void RaiseOpenError(std::string_view fileName);

} // namespace zv
