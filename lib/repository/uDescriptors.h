// Descriptors: persistent objects bound to one repository key (a root code
// and a key path). A descriptor reads the key's named values on demand into
// a cache of typed parameters, collects changes between BeginUpdate and
// EndUpdate and writes them when the outermost update ends. While it updates
// it holds the named lock "00001" + key (TZvLocks, group 1), and the key's
// "TimeStamp" value (the packed text of a GUID made anew by every completed
// update) tells it whether somebody else wrote the key meanwhile.
// Windows only, like the repository client under it.
//
// Open modes: 0 and 1 read (BeginUpdate/EndUpdate refused: ZvError 1801 /
// 1802); 2 updates, loading the content on open and on BeginUpdate; 3
// updates without loading (opening reads nothing, BeginUpdate reads only
// the stamp).
//
// One write per update: the outermost EndUpdate gathers what Flush and
// SaveTimeStamp write (through WriteValuesToDefault or WriteKeyValues) and
// sends the values and the new "TimeStamp" to the storage in one
// WriteValuesEx, which the storage commits as one transaction: a crash
// leaves the old values under the old stamp or the new ones under the new
// stamp, never new data under an old stamp.
//
// Brackets: BeginRepository/EndRepository keep one repository (and its
// pooled storage object) for a sequence of operations; a repository that
// GetRepository makes outside any bracket counts as one open bracket and
// lives until the descriptor goes. BeginUpdate/EndUpdate nest; only the
// outermost pair locks, reads the stamp, writes and unlocks.
//
// Failure guarantees: no failure leaves the key locked. A failure inside the
// outermost BeginUpdate after the lock was granted, or inside the outermost
// EndUpdate's writes, gives the lock back and closes the update before the
// error passes on (a failed EndUpdate drops the cached changes). SetData
// never raises: on any failure it closes the update and repository brackets
// it opened, gives the lock back when its update was the outermost, drops
// the value it was adding, and returns false.
//
// A time stamp changed by somebody else during an update: TimeStampConflict
// answers 0 (record ZvError 1803 at level 0 in the trace list and go on), 1
// (go on) or 2 (reload first: the new stamp is taken before the reload, so
// the reload does not meet the same conflict again).
//
// Version-streamed descriptors keep their whole content as one stored
// object (class id, the version, then the descendant's fields) in the byte
// array value "Data"; a key without it reads as ClearData; a "Data" that
// cannot be read or written closes the descriptor; a stored object of
// another class raises ZvError 1751 out of Refresh.
//
// Nested descriptors share their root's repository and repository bracket.
// A descriptor is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persist/uBaseObjects.h"
#include "persist/uParams.h"
#include "repository/uRepos.h"
#include "rtl/Guid.h"
#include "rtl/Lists.h"
#include "rtl/Variant.h"

namespace zv {

// The value names of the descriptors' own values.
inline constexpr std::string_view kTimeStampValue = "TimeStamp";
inline constexpr std::string_view kDataValue = "Data";
// The lock group of the descriptors.
inline constexpr std::int32_t kDescriptorLockGroup = 1;

class TZvCustomDescriptor : public TZvPersistent {
public:
  TZvCustomDescriptor();
  // Releases the repository, closes (giving back the lock), then the rest.
  ~TZvCustomDescriptor() override;

  virtual TZvRepository* GetRepository();
  virtual bool Lock();
  virtual void Unlock();
  virtual void GetTimeStamp();
  virtual void SaveTimeStamp();
  virtual std::uint8_t TimeStampConflict();
  virtual void BeginUpdate();
  virtual void EndUpdate();
  virtual bool BeginRepository();
  virtual void EndRepository();
  virtual void Refresh();
  virtual void Flush();
  virtual bool OpenNoParams(std::uint8_t mode);
  virtual bool OpenParams(std::uint8_t mode, std::uint8_t rootKey, std::string_view key);
  virtual void Close();
  // Writes one value as its own update. Value is taken as the kind that
  // DataType names: text for 1, 32-bit integer for 3, Boolean for 5, float
  // for 6, currency for 7, date-time (day count) for 9, 10 and 11, the
  // variant itself for any other code. False on any failure (see the top).
  virtual bool SetData(std::string_view name, const Variant& value, std::uint8_t dataType);
  // The value Name as a parameter of DataType, read once and then cached (a
  // cached name is returned whatever its kind). A value that cannot be read
  // gives the parameter's empty value. The descriptor owns the parameter.
  virtual TZvParameter* GetData(std::string_view name, std::uint8_t dataType);

  bool OpenDefaultKey(bool canCreate);
  bool ReadValuesFromDefault(bool canCreate, std::string_view names, Variant& values);
  // Inside the outermost EndUpdate: gathered into its one write (true).
  bool WriteValuesToDefault(std::string_view names, const Variant& values);
  void ClearDataParams();

  TZvRepository* Repository() const { return FRepository.get(); }
  std::int32_t UpdateCount() const { return FUpdateCount; }
  std::int32_t RepositoryCount() const { return FRepositoryCount; }
  std::uint8_t RootKey() const { return FRootKey; }
  const std::string& Key() const { return FKey; }
  const TGUID& TimeStamp() const { return FTimeStamp; }
  TObjectList& AuxList() { return FAuxList; }
  TZvParameters& DataParams() { return *FDataParams; }
  std::uint8_t Mode() const { return FMode; }
  bool Opened() const { return FOpened; }

protected:
  // Gives up one level of the update bracket without writing (the failure
  // path of SetData); at the outermost level drops the cache and unlocks.
  void AbandonUpdate();
  // Writes values (a variant array, one element per name) to the key: at
  // once, closing the descriptor when the storage refuses; inside the
  // outermost EndUpdate into its one write (true), the descriptor being
  // closed when that write is refused.
  bool WriteKeyValues(std::string_view names, const Variant& values, bool changePath);

private:
  // What the outermost EndUpdate sends in its one write.
  struct TPendingWrite {
    std::string Names;
    std::vector<Variant> Values;
    bool CloseOnRefusal = false;
    bool HasStamp = false;
    TGUID Stamp{};
    void Add(std::string_view names, const Variant& values);
  };
  void CommitPending(TPendingWrite& pending);

  TPendingWrite* FPending = nullptr; // set only inside the outermost EndUpdate
  std::unique_ptr<TZvRepository> FRepository;
  std::int32_t FUpdateCount = 0;
  std::int32_t FRepositoryCount = 0;
  std::uint8_t FRootKey = 0;
  std::string FKey;
  TGUID FTimeStamp{};
  TObjectList FAuxList;
  std::unique_ptr<TZvParameters> FDataParams;
  std::uint8_t FMode = 0;
  std::unique_ptr<TZvLocks> FLocks;
  bool FOpened = false;
};

// BeginRepository on construction, EndRepository when it goes.
class TZvRepositoryBracket {
public:
  explicit TZvRepositoryBracket(TZvCustomDescriptor& d) : F(d) { F.BeginRepository(); }
  ~TZvRepositoryBracket() { F.EndRepository(); }
  TZvRepositoryBracket(const TZvRepositoryBracket&) = delete;
  TZvRepositoryBracket& operator=(const TZvRepositoryBracket&) = delete;

private:
  TZvCustomDescriptor& F;
};

class TZvCustomVersionStreamedDescriptor : public TZvCustomDescriptor {
public:
  // The version the class writes.
  virtual std::int32_t GetVersion() const { return 1; }
  // Resets the content; nothing here.
  virtual void ClearData() {}

  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void Refresh() override;
  void Flush() override;

  // The version read from the stored content.
  std::int32_t Version = 0;
};

class TZvVersionStreamedDescriptor : public TZvCustomVersionStreamedDescriptor {
public:
  virtual std::uint8_t GetDescriptorRoot() { return 0; }
  // The key under which the kind keeps its descriptors.
  virtual void GetDescriptorKey(std::string& key) = 0;

  // The packed GUID text that identifies the descriptor among its kind.
  std::string DescriptorID;
};

class TZvCustomNestedDescriptor : public TZvCustomDescriptor {
public:
  TZvCustomNestedDescriptor() = default;
  // Destroys the children first, then leaves the parent's list.
  ~TZvCustomNestedDescriptor() override;

  TZvRepository* GetRepository() override;
  bool BeginRepository() override;
  void EndRepository() override;

  virtual void GetDescriptorID(std::string& id) { id.clear(); }

  // Takes Child (owned from now on) into Children and makes this its
  // Parent; a child of another parent leaves that one first.
  void AddDescriptor(TZvCustomNestedDescriptor* child);
  // Takes Child out of Children and clears its Parent (ownership goes back
  // to the caller); a child that is not in the list is left alone.
  void RemoveDescriptor(TZvCustomNestedDescriptor* child);

  TZvCustomNestedDescriptor* Parent() const { return FParent; }
  const std::vector<TZvCustomNestedDescriptor*>& Children() const { return FChildren; }

private:
  TZvCustomNestedDescriptor* FParent = nullptr;
  std::vector<TZvCustomNestedDescriptor*> FChildren; // owned
};

} // namespace zv
