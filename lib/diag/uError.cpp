/*
 * Resolves error numbers to message text from a catalogue file, builds ZvError and ZvOleError
 * messages from that text, and keeps the process-wide trace list. A look-up asks the current error
 * source (an installed one, or the registry default) for the catalogue's name. It then scans the
 * file for the number, strips bracketed developer details unless developer mode is on, and expands
 * the line-break mark. Build formats, stores and logs each message. Messages go to the viewer only
 * when LogErrorsToDebugger is set, and to the trace list only between ZvErrorStartup and
 * ZvErrorShutdown.
 */
#include "diag/uError.h"

#include <cstdio>
#include <cstring>

#include "diag/ProgramFile.h"
#include "diag/uDebug.h"
#include "host/Paths.h"
#include "rtl/Registry.h"

namespace zv {
namespace {

constexpr const char* kZarvikKey = "Software\\ORTEL a.s.\\Zarvik";
constexpr const char* kErrorsKey = "Software\\ORTEL a.s.\\Zarvik\\Errors";
constexpr const char* kCatalogueName = "Error.TXT";

class TRegistryErrorSource final : public TZvErrorSource {
public:
  std::optional<std::string> MessageFileSetting() override {
    try {
      // The framework's own key is made on first use; "Errors" never is.
      TRegistry reg;
      // Opening the key with canCreate true creates it if missing; it is closed again before the
      // Errors key is opened, which is never created.
      reg.OpenKey(kZarvikKey, /*canCreate=*/true);
      reg.CloseKey();
      if (!reg.OpenKey(kErrorsKey, /*canCreate=*/false) || !reg.ValueExists("MessageFile"))
        return std::nullopt;
      return reg.ReadString("MessageFile");
    } catch (const Exception&) {
      return std::nullopt; // a value of another type counts as missing
    }
  }

  std::optional<std::string> DevelopmentSetting() override {
    try {
      TRegistry reg;
      if (!reg.OpenKey(kZarvikKey, /*canCreate=*/false) || !reg.ValueExists("Development"))
        return std::nullopt;
      return reg.ReadString("Development");
    } catch (const Exception&) {
      return std::nullopt;
    }
  }

  std::string ProgramFileName() override { return ZvProgramFileName(); }
};

// Has static storage, so Source can hand out a reference to it when no source is installed.
TRegistryErrorSource gRegistrySource;
std::atomic<TZvErrorSource*> gSource{nullptr};
std::atomic<TZvTraceList*> gTraceList{nullptr};

TZvErrorSource& Source() {
  TZvErrorSource* s = gSource.load();
  return s ? *s : gRegistrySource;
}

// The number before a catalogue line's colon: optional blanks, an optional
// sign and decimal digits within 32 bits; -1 for anything else.
std::int32_t ParseNumber(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return -1;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
    // Stopping just above 2^31 keeps v from overflowing; 2147483648 itself survives only with a
    // minus sign, as INT32_MIN.
    if (v > 2147483648LL) return -1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return -1;
  return static_cast<std::int32_t>(v);
}

// unique_ptr calls this only for a non-null pointer, so fclose never receives null.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

enum class ScanResult { Found, NotFound, ReadError };

// Reads the catalogue line by line. A line's text ends at CR or LF; the
// line itself ends at LF, so CR LF, LF and a lone CR before text all work.
ScanResult ScanCatalogue(std::FILE* f, std::int32_t number, std::string& text) {
  std::string line;
  bool inText = true;
  char buffer[4096];
  auto matchLine = [&]() {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    // find returned the first colon, so colons inside the text belong to the text.
    if (ParseNumber(line.substr(0, colon)) != number) return false;
    text = line.substr(colon + 1);
    return true;
  };
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        // Returning at once makes the first line with the number win.
        if (matchLine()) return ScanResult::Found;
        line.clear();
        inText = true;
      } else if (c == '\r') {
        inText = false;
      } else if (inText) {
        line.push_back(c);
      }
    }
    // fread returns a short count at end of file or on an error; ferror tells the two apart.
    if (n < sizeof buffer) {
      if (std::ferror(f)) return ScanResult::ReadError;
      break;
    }
  }
  // A last line with no LF after it is still checked.
  return matchLine() ? ScanResult::Found : ScanResult::NotFound;
}

void ReplaceLineBreaks(std::string& text) {
  static constexpr char kMark[] = "#13#10";
  std::size_t pos = 0;
  while ((pos = text.find(kMark, pos)) != std::string::npos) {
    // Moving pos past the inserted CR LF means replaced text is never scanned again.
    text.replace(pos, sizeof kMark - 1, "\r\n");
    pos += 2;
  }
}

} // namespace

std::atomic<bool> LogErrorsToDebugger{false};

// ---- trace list -------------------------------------------------------------

void TZvTraceList::Add(std::string text) {
  std::lock_guard<std::mutex> guard(FLock);
  FItems.push_back(std::move(text));
}

std::size_t TZvTraceList::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FItems.size();
}

std::string TZvTraceList::Get(std::size_t index) const {
  std::lock_guard<std::mutex> guard(FLock);
  if (index >= FItems.size())
    throw EListError(Format(SListIndexError, {static_cast<long long>(index)}));
  return FItems[index];
}

std::vector<std::string> TZvTraceList::Items() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FItems;
}

std::string TZvTraceList::Text() const {
  std::lock_guard<std::mutex> guard(FLock);
  std::string text;
  for (const std::string& item : FItems) text += item + "\r\n";
  return text;
}

// ---- catalogue --------------------------------------------------------------

TZvErrorSource* ZvSetErrorSource(TZvErrorSource* source) { return gSource.exchange(source); }

// Reads the setting afresh from the error source on every call.
bool iIsDeveloper() {
  const std::optional<std::string> value = Source().DevelopmentSetting();
  return value && *value == "1";
}

// Example: "a[x]b[y" gives result "a", then text "b[y", then result "ab"; the unclosed "[y" is
// dropped and text ends up empty.
std::string iStripDeveloperInfo(std::string& text) {
  std::string result;
  std::size_t open;
  while ((open = text.find('[')) != std::string::npos) {
    result.append(text, 0, open);
    text.erase(0, open + 1);
    const std::size_t close = text.find(']');
    text.erase(0, close == std::string::npos ? text.size() : close + 1);
  }
  result += text;
  text.clear();
  return result;
}

std::string iLookupMessage(std::int32_t errorNumber) {
  TZvErrorSource& source = Source();
  std::string fileName;
  if (std::optional<std::string> setting = source.MessageFileSetting())
    fileName = std::move(*setting);
  else
    fileName = ZvProgramFolder(source.ProgramFileName()) + kCatalogueName;

  std::string description;
  // Opened in binary mode, so CR characters reach ScanCatalogue unchanged.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(ZvToSystemPath(fileName).c_str(), "rb"));
  if (!file) {
    description = "BEZ POPISU (Nenalezen soubor \"" + fileName + "\")";
  } else {
    switch (ScanCatalogue(file.get(), errorNumber, description)) {
    case ScanResult::Found:
      // Only found text is stripped; the texts that mean "no description" contain no brackets.
      if (!iIsDeveloper()) description = iStripDeveloperInfo(description);
      break;
    case ScanResult::NotFound:
      description = "BEZ POPISU";
      break;
    case ScanResult::ReadError:
      description = "BEZ POPISU (Chyba při čtení souboru \"" + fileName + "\")";
      break;
    }
  }
  std::string text = "(" + std::to_string(errorNumber) + ") " + description;
  // Runs after the prefix is added, over the whole message.
  ReplaceLineBreaks(text);
  return text;
}

// ---- errors -----------------------------------------------------------------

ZvError::ZvError(std::int32_t errorNumber, std::uint8_t level)
    : Exception(std::string(), errorNumber), FErrorNumber(errorNumber) {
  // Build calls the virtual GetMessage, and in this constructor that resolves to ZvError's own
  // version; that is why subclasses use DeferBuild.
  Build(level, nullptr);
}

ZvError::ZvError(std::int32_t errorNumber, std::uint8_t level,
                 std::initializer_list<FormatArg> args)
    : Exception(std::string(), errorNumber), FErrorNumber(errorNumber) {
  Build(level, &args);
}

// The message stays empty and the level 0 until the subclass calls Build.
ZvError::ZvError(DeferBuild, std::int32_t errorNumber)
    : Exception(std::string(), errorNumber), FErrorNumber(errorNumber) {}

void ZvError::Build(std::uint8_t level, const std::initializer_list<FormatArg>* args) {
  // A virtual call, so a subclass that calls Build from its constructor body gets its own message,
  // such as the OLE suffix.
  std::string text = GetMessage();
  if (args) {
    // The template comes from a file: a mismatch keeps the text as it is.
    if (std::optional<std::string> formatted = TryFormat(text, *args))
      text = std::move(*formatted);
  }
  SetMessage(std::move(text));
  FLevel = level;
  // Logs the stored message, i.e. the formatted text when formatting succeeded.
  LogMessage(Message());
}

std::string ZvError::GetMessage() const { return iLookupMessage(FErrorNumber); }

void ZvError::LogMessage(const std::string& text) {
  if (LogErrorsToDebugger.load()) {
    if (TZvDebuggerChannel* channel = ZvDebuggerChannel()) {
      // Starts the debug channel if it is inactive, so the General category can send.
      if (!channel->GetActive()) ZvStartDebug();
      if (TZvDebugger* general = ZvGeneralDebugger()) general->SendError(text);
    }
  }
  // The trace list is appended whether or not the viewer received the text.
  if (TZvTraceList* list = gTraceList.load()) list->Add(text);
}

TZvTraceList* ZvError::GetTraceList() { return gTraceList.load(); }

// FOleCode is set in the initializer list, before Build runs in the body, so GetMessage sees it.
ZvOleError::ZvOleError(std::int32_t errorNumber, std::uint8_t level, std::int32_t oleCode)
    : ZvError(DeferBuild{}, errorNumber), FOleCode(oleCode) {
  Build(level, nullptr);
}

std::string ZvOleError::GetMessage() const {
  char hex[9];
  // The uint32 cast prints negative codes in two's complement: -2147467259 becomes 80004005. Nine
  // chars hold eight digits and the terminator.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(FOleCode)));
  return ZvError::GetMessage() + " (OLE=$" + hex + ")";
}

void ZvOleCheck(std::int32_t code) {
  if (code != 0) throw ZvOleError(0, 2, code);
}

// A second call keeps the existing list.
void ZvErrorStartup() {
  if (!gTraceList.load()) gTraceList.store(new TZvTraceList);
}

// exchange takes the pointer out before deletion, so GetTraceList returns nullptr afterwards; a
// repeated call deletes nullptr, which does nothing.
void ZvErrorShutdown() { delete gTraceList.exchange(nullptr); }

} // namespace zv
