// The store of the storage library ZvStg10.dll: keys and typed values under
// numbered roots, held in one SQLite file. Portable; the library's COM
// objects (ZvStg10_win.cpp) are a thin layer over it, and the benchmark and
// the fuzz target use it natively.
//
// Keys are backslash paths under a root code (0..255). A path is taken
// literally: ".." and empty segments are plain key names, nothing ever
// touches the file system; only one trailing "\" is dropped ("\A\" is "\A"),
// and "\" is the root. Paths and value names compare without regard to
// letter case (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters;
// see StgFold) and keep the case they were first written with. Creating a key
// creates its ancestors. Texts are UTF-8.
//
// Every write is one SQLite transaction; the file is in WAL mode with a busy
// time-out, so several processes may use one store at once. A file that is
// not a storage file (not a database, another application's database, a
// damaged one) raises EStgError NotStore and is left as it was. The first
// Open of a file in a process runs SQLite's quick check over the whole file
// (later ones skip it, so opening does not grow with the store); Check runs
// SQLite's full integrity check on request.
//
// Float and date-time values must be finite: SQLite would keep a NaN as a
// null, so NaN and the infinities are refused (EStgError Invalid).
//
// Not thread-safe: one TStgStore is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace zvstg {

// The kinds a value keeps; the numbers are stored in the file.
enum class TStgKind : int {
  Unknown = 0, // a null value
  Currency = 1, // Int: the amount times 10000
  Binary = 2,   // Text: the bytes
  Boolean = 3,  // Int: 0 or 1
  DateTime = 4, // Float: days since 30 December 1899
  Float = 5,
  Integer = 6, // Int: a 32-bit signed number
  String = 7,  // Text: UTF-8
};

struct TStgValue {
  TStgKind Kind = TStgKind::Unknown;
  std::int64_t Int = 0;
  double Float = 0;
  std::string Text;

  friend bool operator==(const TStgValue&, const TStgValue&) = default;
};

// A value as read: empty when the name is not stored.
using TStgSlot = std::optional<TStgValue>;

class EStgError : public std::runtime_error {
public:
  enum TCode { NotStore, CantOpen, IO, Invalid, NotOpen };
  EStgError(TCode code, const std::string& message) : std::runtime_error(message), Code(code) {}
  TCode Code;
};

// Upper-case fold of a UTF-8 text for comparisons (invalid bytes kept).
std::string StgFold(std::string_view text);
// "\" + key for a relative key under current, key itself for an absolute
// one; one trailing "\" dropped except from "\".
std::string StgJoinPath(std::string_view current, std::string_view key);
// Splits a ";" name list; the empty piece after a final ";" is ignored.
std::vector<std::string> StgSplitNames(std::string_view names);
// The range of folded paths strictly below the folded absolute path p:
// [lo, hi), in byte order.
void StgBelowRange(const std::string& p, std::string& lo, std::string& hi);
// The parent path of an absolute path other than "\".
std::string StgParentOf(const std::string& path);

class TStgStore {
public:
  TStgStore() = default;
  ~TStgStore();
  TStgStore(const TStgStore&) = delete;
  TStgStore& operator=(const TStgStore&) = delete;

  // Opens (creating when missing) the store file at path (UTF-8).
  // Raises EStgError NotStore or CantOpen; the object stays closed then.
  void Open(const std::string& path);
  // Reads the whole file for damage, indexes included (SQLite's integrity
  // check); raises EStgError NotStore naming the first fault found.
  void Check();
  void Close();
  bool IsOpen() const { return FDb != nullptr; }
  const std::string& FileName() const { return FFile; }

  // All paths below are absolute (see StgJoinPath).
  bool KeyExists(std::uint8_t root, std::string_view path);
  // True when the key exists afterwards (created when create is true).
  bool OpenKey(std::uint8_t root, std::string_view path, bool create);
  // Fills values, one slot per name; false when the key does not exist and
  // create is false (values then untouched).
  bool ReadValues(std::uint8_t root, std::string_view path, bool create,
                  const std::vector<std::string>& names, std::vector<TStgSlot>& values);
  // Writes every slot (an empty one deletes the value) in one transaction;
  // false when the key does not exist and create is false. A value that
  // cannot be stored (see the top) raises EStgError Invalid before anything
  // is written.
  bool WriteValues(std::uint8_t root, std::string_view path, bool create,
                   const std::vector<std::string>& names, const std::vector<TStgSlot>& values);
  bool DeleteValue(std::uint8_t root, std::string_view path, std::string_view name);
  // Deletes the key, its values and everything below it; false when absent.
  bool DeleteKey(std::uint8_t root, std::string_view path);
  // Names of the keys directly below path / of its values, in folded order;
  // empty optional when the key does not exist.
  std::optional<std::vector<std::string>> KeyNames(std::uint8_t root, std::string_view path);
  std::optional<std::vector<std::string>> ValueNames(std::uint8_t root, std::string_view path);

private:
  class TStatement;
  [[noreturn]] void Fail(int rc, const char* what);
  void Exec(const char* sql);
  std::int64_t FindKey(std::uint8_t root, const std::string& fold); // -1 when absent
  std::int64_t CreateKey(std::uint8_t root, const std::string& path);
  void Initialize();
  void QuickCheck();
  void RunCheck(const char* pragma);

  sqlite3* FDb = nullptr;
  std::string FFile;
  bool FBusy = false; // the last failure was SQLite's "busy"
};

} // namespace zvstg
