// TFileIterator: walks a folder tree and reports every file through events,
// optionally with its size, time stamp and attributes, after asking a query
// event whether the file may be reported. Descendants change the behaviour
// through the virtual operations ScanFolder, AddFile, AddFileQuery, Activate
// and Terminate.
//
// State: IterState 0 is idle (the value at creation), 2 asks a running scan
// to stop, any other value is busy. Options and RootFolder may change only
// while idle (or while the owner loads the component's settings, see
// SetLoading); otherwise EFileIteratorError 54260 is raised and the value
// stays. Execute runs one scan of RootFolder and returns to idle, also when a
// handler raises; Execute while busy raises EFileIteratorError 54261. Stop,
// for instance from an event handler, ends the current folder's scan after
// the current entry and every enclosing scan at its next check.
//
// Scan order: the entries of a folder in the order the file search returns
// them; a sub-folder is scanned at once when met (depth first). Folders are
// never reported; folders whose name begins with "." are not entered (files
// with such names are reported); volume labels are skipped. Hidden and
// system files are reported like any other. A link to a folder (a symbolic
// link or junction, faSymLink) is never entered, so a link back up the tree
// cannot make the scan go round: OnSkipLink names it (full name as with
// fiPath), once per link met while recursing.
//
// Events receive the iterator, the file name (folder + "\" + name with
// fiPath, the bare name without it) and a TFileInfo that carries meaning only
// with fiDetails. Errors raised by handlers pass through to the caller; the
// file searches are closed on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/Exceptions.h"

namespace zv {

// The component's error with its own message table.
class EFileIteratorError : public Exception {
public:
  static constexpr int SCannotChangeOptions = 54260; // "Cannot change options on fly. Try later"
  static constexpr int SNotAvailable = 54261;        // "Iterator is not available at the moment. ..."

  // The table text of Id; "" for an id not in the table.
  static std::string_view LoadStr(int id);

  explicit EFileIteratorError(int id) : Exception(std::string(LoadStr(id))) {}
};

enum TFileIteratorOption : std::uint8_t {
  fiPath = 0x01,           // events receive the full name
  fiDetails = 0x02,        // TFileInfo is filled
  fiRecurseFolders = 0x04, // sub-folders are scanned
};
using TFileIteratorOptions = std::uint8_t; // a set of TFileIteratorOption bits

// Passed to the events; filled only with fiDetails.
struct TFileInfo {
  std::int32_t Size; // the low 32 bits of the size in bytes
  std::int32_t Time; // last write, packed DOS date (high 16 bits) and time (low 16 bits)
  std::int32_t Attr; // the file search's attribute bits (faHidden, faSysFile, ...)
};
static_assert(sizeof(TFileInfo) == 12);

class TFileIterator {
public:
  using TAddFileEvent =
      std::function<void(TFileIterator& sender, const std::string& fileName, const TFileInfo& info)>;
  using TAddFileQueryEvent = std::function<void(TFileIterator& sender, const std::string& fileName,
                                                const TFileInfo& info, bool& canAdd)>;
  using TNotifyEvent = std::function<void(TFileIterator& sender)>;

  static constexpr std::uint8_t StateIdle = 0;
  static constexpr std::uint8_t StateBusy = 1;
  static constexpr std::uint8_t StateStopRequested = 2;

  TFileIterator() = default;
  virtual ~TFileIterator() = default;
  TFileIterator(const TFileIterator&) = delete;
  TFileIterator& operator=(const TFileIterator&) = delete;

  TFileIteratorOptions Options() const { return FOptions; }
  void SetOptions(TFileIteratorOptions options);
  const std::string& RootFolder() const { return FRootFolder; }
  void SetRootFolder(std::string_view folder);

  std::uint8_t IterState() const { return FIterState; }
  bool GetIsIdle() const { return FIterState == StateIdle; }

  // While true, the setters accept values even when the iterator is busy
  // (the owner restoring stored settings).
  void SetLoading(bool loading) { FLoading = loading; }
  bool Loading() const { return FLoading; }

  // Runs Activate, ScanFolder(RootFolder), Terminate with the iterator busy,
  // then returns it to idle; Terminate and the return to idle happen also
  // when a handler raises. Raises EFileIteratorError 54261 when not idle.
  void Execute();
  // Asks a running scan to stop; does nothing while idle.
  void Stop();

  // Scans Folder (one trailing backslash is ignored) and, with
  // fiRecurseFolders, its sub-folders. May be called directly; a direct call
  // on an idle iterator cannot be stopped.
  virtual void ScanFolder(const std::string& folder);

  TAddFileEvent OnAddFile;
  TAddFileQueryEvent OnAddFileQuery;
  TNotifyEvent OnActivate;
  TNotifyEvent OnTerminate;
  using TSkipLinkEvent = std::function<void(TFileIterator& sender, const std::string& folderName)>;
  TSkipLinkEvent OnSkipLink;

protected:
  // Call the events when assigned; AddFileQuery leaves CanAdd alone when
  // OnAddFileQuery is not assigned.
  virtual void AddFile(const std::string& fileName, const TFileInfo& info);
  virtual void AddFileQuery(const std::string& fileName, const TFileInfo& info, bool& canAdd);
  virtual void Activate();
  virtual void Terminate();

  void SetIterState(std::uint8_t state) { FIterState = state; }

private:
  void iCheckChangeable() const;

  TFileIteratorOptions FOptions = fiPath | fiDetails | fiRecurseFolders;
  std::string FRootFolder = "C:";
  std::uint8_t FIterState = StateIdle;
  bool FLoading = false;
};

} // namespace zv
