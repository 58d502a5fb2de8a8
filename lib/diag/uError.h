// The framework's numbered errors, their message catalogue and the trace list.
//
// ZvError is the failure every framework module raises: an error number, a
// level (0 recorded only, 1 file and key errors, 2 everything else; stored,
// never interpreted) and a message "(<number>) <catalogue text>". The text is
// looked up when the error object is created, and the final message is
// appended to the process-wide trace list right away, whether or not the
// object is raised afterwards.
//
// The catalogue is a text file in the system code page, one entry a line:
//     <decimal number>:<text>
// Only the first colon separates and the text is kept as it stands (leading
// blanks too). Lines without a colon or with a non-numeric number are skipped;
// the first line of a number wins. In a text "#13#10" stands for a line break
// and "[...]" marks developer details, shown only in developer mode. The file
// is named by the per-user registry value
//     HKCU\Software\ORTEL a.s.\Zarvik\Errors  "MessageFile"
// and otherwise is "Error.TXT" beside the program. Developer mode is the value
//     HKCU\Software\ORTEL a.s.\Zarvik  "Development"  exactly "1".
// Nothing is cached: every error opens and scans the catalogue afresh. No
// failure of the look-up escapes; a missing or unreadable catalogue and an
// unknown number give "BEZ POPISU" texts that still carry the number.
//
// Threads: errors may be created on any thread. The look-up shares no state;
// appends to the trace list take its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

// <windows.h> maps GetMessage to GetMessageA; the member below keeps its own
// name in every translation unit. Windows sources that call it after including
// <windows.h> must #undef GetMessage first.
#pragma push_macro("GetMessage")
#undef GetMessage

namespace zv {

// The process-wide record of error messages, in creation order. It only
// grows: nothing in the framework removes or trims entries. Safe for
// concurrent use; readers get copies.
class TZvTraceList {
public:
  void Add(std::string text);
  std::size_t Count() const;
  // Raises EListError when index is out of range.
  std::string Get(std::size_t index) const;
  std::vector<std::string> Items() const;
  // All entries, each followed by carriage return and line feed.
  std::string Text() const;

private:
  mutable std::mutex FLock;
  std::vector<std::string> FItems;
};

// Where the catalogue look-up gets its settings. The default source reads the
// per-user registry and the running program's file name; tests install their
// own to point at a fixture catalogue.
class TZvErrorSource {
public:
  virtual ~TZvErrorSource() = default;
  // The "MessageFile" value; nullopt when its key or the value is missing.
  virtual std::optional<std::string> MessageFileSetting() = 0;
  // The "Development" value; nullopt when its key or the value is missing.
  virtual std::optional<std::string> DevelopmentSetting() = 0;
  // Full file name of the running program.
  virtual std::string ProgramFileName() = 0;
};

// Installs source (not owned; nullptr restores the registry source) and
// returns the previous one. Not for use while errors are being created.
TZvErrorSource* ZvSetErrorSource(TZvErrorSource* source);

// When true, every error message also goes to the debug viewer through the
// "General" category, starting the viewer when none is attached. Initially
// false; the framework never sets it, an application may.
extern std::atomic<bool> LogErrorsToDebugger;

class ZvError : public Exception {
public:
  // Builds the message from the catalogue and logs it.
  ZvError(std::int32_t errorNumber, std::uint8_t level);
  // As above, with the catalogue text used as a Format template for args.
  // A template that does not fit its arguments leaves the text unformatted.
  ZvError(std::int32_t errorNumber, std::uint8_t level,
          std::initializer_list<FormatArg> args);
  ~ZvError() override = default;

  static ZvError Create(std::int32_t errorNumber, std::uint8_t level) {
    return ZvError(errorNumber, level);
  }
  static ZvError CreateFmt(std::int32_t errorNumber, std::uint8_t level,
                           std::initializer_list<FormatArg> args) {
    return ZvError(errorNumber, level, args);
  }

  std::int32_t ErrorNumber() const noexcept { return FErrorNumber; }
  std::uint8_t Level() const noexcept { return FLevel; }

  // "(<number>) <catalogue text>", line breaks expanded.
  virtual std::string GetMessage() const;

  // Sends text to the viewer when LogErrorsToDebugger is set, then appends it
  // to the trace list (when the diagnostics are started).
  static void LogMessage(const std::string& text);
  // The trace list itself; nullptr before start-up and after shut-down.
  static TZvTraceList* GetTraceList();

protected:
  // For subclasses whose GetMessage needs their own fields: they fill those
  // first and then call Build from their constructor body.
  struct DeferBuild {};
  ZvError(DeferBuild, std::int32_t errorNumber);
  void Build(std::uint8_t level, const std::initializer_list<FormatArg>* args);

private:
  std::int32_t FErrorNumber;
  std::uint8_t FLevel = 0;
};

// A ZvError whose message ends with " (OLE=$XXXXXXXX)", the COM result code
// as eight upper-case hexadecimal digits.
class ZvOleError : public ZvError {
public:
  ZvOleError(std::int32_t errorNumber, std::uint8_t level, std::int32_t oleCode);
  std::int32_t OleCode() const noexcept { return FOleCode; }
  std::string GetMessage() const override;

private:
  std::int32_t FOleCode;
};

// Raises ZvOleError(0, 2, code) for every code other than 0; positive codes
// count as failures too.
void ZvOleCheck(std::int32_t code);

// A failure reported by a remote server: the server's text and, as help
// context, its error code.
ZV_DECLARE_EXCEPTION(EDOError, Exception)

// Module-private helpers, open for tests.
// Developer mode: the "Development" value is exactly "1".
bool iIsDeveloper();
// Removes the "[...]" parts of text; an unclosed "[" removes the rest. The
// brackets do not nest: the first "]" closes. text is consumed.
std::string iStripDeveloperInfo(std::string& text);
// The catalogue look-up of GetMessage for number, without the OLE suffix.
std::string iLookupMessage(std::int32_t errorNumber);

// Diagnostics start-up and shut-down of the trace list.
void ZvErrorStartup();
void ZvErrorShutdown();

} // namespace zv

#pragma pop_macro("GetMessage")
