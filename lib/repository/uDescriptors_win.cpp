// Descriptors bound to repository keys: the base with its cache, brackets,
// lock and time stamp; the version-streamed and nested forms. See
// uDescriptors.h.
#include "repository/uDescriptors.h"

#include <algorithm>

#include "diag/uError.h"
#include "host/uFunc.h"
#include "host/uMixFunc.h"

namespace zv {

namespace {

// The first element of an array read from the storage; empty for anything
// else (a failed read may leave Values as it was).
Variant FirstElement(const Variant& values) {
  // Reads the element at LowBound rather than at 0, so an array with bounds 1..3 still gives its
  // element 1.
  if (!values.IsArray() || values.ElementCount() < 1) return Variant();
  return values.GetElement(values.LowBound());
}

// Sets P from a value of the kind that DataType names.
void SetParam(TZvParameter& p, const Variant& value, std::uint8_t dataType) {
  // The date, time and date-time codes all go through SetAsDateTime with the value taken as a
  // double day count. A stored VT_DATE and a plain float therefore land the same way.
  switch (dataType) {
  case dtString: p.SetAsString(value.AsString()); break;
  case dtInteger: p.SetAsInteger(value.AsInteger()); break;
  case dtBoolean: p.SetAsBoolean(value.AsBoolean()); break;
  case dtFloat: p.SetAsFloat(value.AsDouble()); break;
  case dtCurrency: p.SetAsCurrency(value.AsCurrency()); break;
  case dtDate:
  case dtTime:
  case dtDateTime: p.SetAsDateTime(value.AsDouble()); break;
  default: p.SetAsVariant(value); break;
  }
}

// The value of P as it goes to the storage.
Variant ParamValue(const TZvParameter& p) {
  // The switch follows the parameter's own data type, not the code it was asked for. Only
  // dtDateTime becomes a date variant; dtDate, dtTime and unknown codes go out as GetAsVariant
  // gives them.
  switch (p.GetDataType()) {
  case dtString: return Variant(p.GetAsString());
  case dtInteger: return Variant(p.GetAsInteger());
  case dtBoolean: return Variant(p.GetAsBoolean());
  case dtFloat: return Variant(p.GetAsFloat());
  case dtCurrency: return Variant(p.GetAsCurrency());
  case dtDateTime: return Variant::FromDate(p.GetAsDateTime());
  default: return p.GetAsVariant();
  }
}

} // namespace

// ---- TZvCustomDescriptor -----------------------------------------------------

TZvCustomDescriptor::TZvCustomDescriptor()
    : FDataParams(std::make_unique<TZvParameters>()),
      FLocks(std::make_unique<TZvLocks>(kDescriptorLockGroup)) {}

// The repository goes first, then Close gives the lock back through Unlock. Any exception is
// swallowed because a destructor must not throw.
TZvCustomDescriptor::~TZvCustomDescriptor() {
  FRepository.reset();
  try {
    TZvCustomDescriptor::Close();
  } catch (...) {
    // The lock object's own release gives the lock back as well.
  }
}

// Made lazily; the creation counts as one open bracket, which is why a repository made outside
// BeginRepository lives on. The root key is set again on every call, so a root changed by
// OpenParams applies to the next operation.
TZvRepository* TZvCustomDescriptor::GetRepository() {
  if (!FRepository) {
    FRepository = TZvRepository::Create();
    ++FRepositoryCount;
  }
  FRepository->SetRootKey(FRootKey);
  return FRepository.get();
}

// Either path leaves the count one higher: an existing repository is counted here, and a new one
// is counted inside GetRepository.
bool TZvCustomDescriptor::BeginRepository() {
  if (FRepository)
    ++FRepositoryCount;
  else
    GetRepository();
  return true;
}

// Extra calls at 0 are ignored. Begin, Begin, End, End gives counts 1, 2, 1, 0, and the repository
// is released only at 0.
void TZvCustomDescriptor::EndRepository() {
  if (FRepositoryCount > 0) {
    --FRepositoryCount;
    if (FRepositoryCount == 0) FRepository.reset();
  }
}

bool TZvCustomDescriptor::OpenDefaultKey(bool canCreate) {
  return GetRepository()->OpenKey(FKey, canCreate);
}

bool TZvCustomDescriptor::ReadValuesFromDefault(bool canCreate, std::string_view names,
                                                Variant& values) {
  return GetRepository()->ReadValuesEx(FKey, canCreate, /*changePath=*/true, names, values);
}

// While the outermost EndUpdate runs, FPending is set and the values join its single write, which
// counts as success. Otherwise they are written at once, creating the key if needed.
bool TZvCustomDescriptor::WriteValuesToDefault(std::string_view names, const Variant& values) {
  if (FPending) {
    FPending->Add(names, values);
    return true;
  }
  return GetRepository()->WriteValuesEx(FKey, /*canCreate=*/true, /*changePath=*/true, names, values);
}

// Unlike WriteValuesToDefault, a refused write closes the descriptor. When the write is gathered,
// the refusal is recorded and handled at commit time.
bool TZvCustomDescriptor::WriteKeyValues(std::string_view names, const Variant& values, bool changePath) {
  if (FPending) {
    FPending->Add(names, values);
    FPending->CloseOnRefusal = true;
    return true;
  }
  if (GetRepository()->WriteValuesEx(FKey, /*canCreate=*/true, changePath, names, values)) return true;
  Close();
  return false;
}

// Names "A" then "B;C;" gather as "A;B;C;". Array elements are appended in bound order, and a
// plain value is appended as one element.
void TZvCustomDescriptor::TPendingWrite::Add(std::string_view names, const Variant& values) {
  // "A;B;" or a single name without its ";": the gathered list is "A;B;C;".
  Names += names;
  if (!names.empty() && names.back() != ';') Names += ';';
  if (values.IsArray()) {
    for (std::int32_t i = values.LowBound(); i <= values.HighBound(); ++i) Values.push_back(values.GetElement(i));
  } else {
    Values.push_back(values);
  }
}

// With nothing gathered, no write is made and the stamp stays as it was. The new stamp is adopted
// only after the storage accepted the write.
void TZvCustomDescriptor::CommitPending(TPendingWrite& pending) {
  if (pending.Names.empty()) return;
  const bool ok = GetRepository()->WriteValuesEx(FKey, /*canCreate=*/true, /*changePath=*/true, pending.Names,
                                                 Variant::VariantArray(std::move(pending.Values)));
  if (ok && pending.HasStamp) FTimeStamp = pending.Stamp;
  if (!ok && pending.CloseOnRefusal) Close();
}

// The lock name is the key itself, within the lock group given to TZvLocks in the constructor.
bool TZvCustomDescriptor::Lock() { return FLocks->Lock(FKey); }

void TZvCustomDescriptor::Unlock() { FLocks->Unlock(FKey); }

// The base answer 0 records the conflict and goes on.
std::uint8_t TZvCustomDescriptor::TimeStampConflict() { return 0; }

// The stamp is read with canCreate true. A missing or null value leaves stamp at its initial
// value.
void TZvCustomDescriptor::GetTimeStamp() {
  TGUID stamp{};
  {
    TZvRepositoryBracket bracket(*this);
    Variant v;
    ReadValuesFromDefault(/*canCreate=*/true, kTimeStampValue, v);
    const Variant first = FirstElement(v);
    if (!first.IsEmpty() && !first.IsNull()) ZvUnPackGUID(first.AsString(), stamp);
  }
  // Conflicts are checked only inside an update. The outermost BeginUpdate calls this before
  // raising FUpdateCount, so its first read simply takes the stamp.
  if (FUpdateCount > 0 && stamp != FTimeStamp) {
    switch (TimeStampConflict()) {
    case 0:
      // Recorded in the trace list, not raised: the update goes on with the
      // newer stamp.
      (void)ZvError::Create(1803, 0);
      break;
    case 2:
      // Taking the stamp first keeps the reload from meeting this conflict
      // again.
      FTimeStamp = stamp;
      Refresh();
      break;
    default: break;
    }
  }
  // Whatever the answer, the descriptor ends with the stamp now stored.
  FTimeStamp = stamp;
}

// Every call makes a fresh GUID. Inside EndUpdate it only joins the pending write, and FTimeStamp
// changes once that write is committed.
void TZvCustomDescriptor::SaveTimeStamp() {
  TZvRepositoryBracket bracket(*this);
  TGUID g{};
  ZvOleCheck(ZvCreateGuid(g));
  WriteValuesToDefault(kTimeStampValue, Variant::VariantArray({Variant(ZvPackGUID(g))}));
  if (FPending) {
    // Taken when the write that carries it has been committed.
    FPending->HasStamp = true;
    FPending->Stamp = g;
    return;
  }
  FTimeStamp = g;
}

// Modes 0 and 1 are refused. A refused lock raises 1804 with the count unchanged. A failure after
// the lock is granted unlocks, and the count is not raised either.
void TZvCustomDescriptor::BeginUpdate() {
  if (FMode < 2) throw ZvError::Create(1801, 2);
  if (FUpdateCount == 0) {
    if (!Lock()) throw ZvError::Create(1804, 2);
    try {
      TZvRepositoryBracket bracket(*this);
      GetTimeStamp();
      if (FMode != 3) Refresh();
    } catch (...) {
      Unlock();
      throw;
    }
  }
  ++FUpdateCount;
}

// A call with no open update does nothing. FPending points at a local, so it is cleared on both
// paths before the local goes. CommitPending runs only after it is cleared, so a Close during
// commit does not gather.
void TZvCustomDescriptor::EndUpdate() {
  if (FMode < 2) throw ZvError::Create(1802, 2);
  if (FUpdateCount > 0) {
    --FUpdateCount;
    if (FUpdateCount == 0) {
      try {
        TZvRepositoryBracket bracket(*this);
        TPendingWrite pending;
        FPending = &pending;
        try {
          Flush();
          SaveTimeStamp();
        } catch (...) {
          FPending = nullptr;
          throw;
        }
        FPending = nullptr;
        CommitPending(pending);
      } catch (...) {
        // Drops the cache and gives the lock back before the error passes on, so no failure here
        // leaves the key locked.
        ClearDataParams();
        Unlock();
        throw;
      }
      ClearDataParams();
      Unlock();
    }
  }
}

// Mirrors EndUpdate's count handling without Flush, SaveTimeStamp or any write.
void TZvCustomDescriptor::AbandonUpdate() {
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) {
    ClearDataParams();
    Unlock();
  }
}

// Only the update modes re-read the stamp. Clearing the cache makes the next GetData read from the
// storage again.
void TZvCustomDescriptor::Refresh() {
  if (FMode == 2 || FMode == 3) GetTimeStamp();
  ClearDataParams();
}

// Parameters X and Y give the names "X;Y;" and a two-element array 0..1, one element per name, as
// the storage expects.
void TZvCustomDescriptor::Flush() {
  const int count = FDataParams->GetMemberCount();
  if (count == 0) return;
  TZvRepositoryBracket bracket(*this);
  std::string names;
  Variant values = Variant::VariantArray(0, count);
  for (int i = 0; i < count; ++i) {
    const TZvParameter& child = *FDataParams->GetParam(i);
    names += child.Name();
    names += ';';
    values.SetElement(i, ParamValue(child));
  }
  WriteValuesToDefault(names, values);
  ClearDataParams();
}

// The mode is stored even when the key is empty and nothing opens. Mode 3 opens without reading.
bool TZvCustomDescriptor::OpenNoParams(std::uint8_t mode) {
  FMode = mode;
  FOpened = false;
  if (!FKey.empty()) {
    FOpened = true;
    if (mode != 3) Refresh();
  }
  return FOpened;
}

bool TZvCustomDescriptor::OpenParams(std::uint8_t mode, std::uint8_t rootKey, std::string_view key) {
  FRootKey = rootKey;
  FKey = key;
  return OpenNoParams(mode);
}

// Unlock comes before FKey is cleared, because the lock is named after the key.
void TZvCustomDescriptor::Close() {
  FRootKey = 0;
  Unlock();
  FKey.clear();
  FOpened = false;
  FAuxList.Clear();
  FDataParams->Clear();
}

void TZvCustomDescriptor::ClearDataParams() {
  FDataParams->Clear();
  FAuxList.Clear();
}

// A cached name is returned even when dataType differs. The read uses canCreate false, so asking
// never creates the key. The new parameter stays cached even when the read fails.
TZvParameter* TZvCustomDescriptor::GetData(std::string_view name, std::uint8_t dataType) {
  if (TZvParameter* cached = FDataParams->ParamByName(name)) return cached;
  TZvRepositoryBracket bracket(*this);
  TZvParameter* p = FDataParams->NewFromDataType(dataType, name, 0);
  Variant v;
  if (ReadValuesFromDefault(/*canCreate=*/false, name, v)) {
    const Variant first = FirstElement(v);
    // A value the key lacks keeps the parameter's empty value.
    if (!first.IsEmpty() && !first.IsNull()) SetParam(*p, first, dataType);
  }
  return p;
}

// The two flags record which brackets are open, so the failure path undoes exactly those.
bool TZvCustomDescriptor::SetData(std::string_view name, const Variant& value,
                                  std::uint8_t dataType) {
  bool inRepository = false, inUpdate = false;
  TZvParameter* p = nullptr;
  try {
    BeginRepository();
    inRepository = true;
    BeginUpdate();
    inUpdate = true;
    // Always a new child: two calls for one name write it twice, in order.
    p = FDataParams->NewFromDataType(dataType, name, 0);
    SetParam(*p, value, dataType);
    // From here on the parameter belongs to the update; a failing EndUpdate drops it with the
    // whole cache.
    p = nullptr;
    inUpdate = false; // EndUpdate closes the bracket also when it fails
    EndUpdate();
    inRepository = false;
    EndRepository();
    return true;
  } catch (...) {
    try {
      // Undoes in reverse order of opening. Its own failures are swallowed so that SetData still
      // returns false.
      if (p) FDataParams->Delete(FDataParams->IndexOf(p));
      if (inUpdate) AbandonUpdate();
      if (inRepository) EndRepository();
    } catch (...) {
    }
    return false;
  }
}

// ---- version-streamed ----------------------------------------------------------

void TZvCustomVersionStreamedDescriptor::ReadData(TReader& reader) { Version = reader.ReadInteger(); }

void TZvCustomVersionStreamedDescriptor::WriteData(TWriter& writer) const {
  writer.WriteInteger(GetVersion());
}

// The base runs first, taking the stamp and clearing the cache. "Data" is then read without moving
// the current key. A missing key closes the descriptor, and a value that is not a byte array
// resets the content.
void TZvCustomVersionStreamedDescriptor::Refresh() {
  TZvCustomDescriptor::Refresh();
  TZvRepositoryBracket bracket(*this);
  Variant v;
  if (!GetRepository()->ReadValuesEx(Key(), /*canCreate=*/false, /*changePath=*/false, kDataValue, v)) {
    Close();
    return;
  }
  const Variant first = FirstElement(v);
  if (first.IsArray())
    LoadFromVariant(first);
  else
    ClearData();
}

// The whole content is written on every flush. It goes through WriteKeyValues, so a refusal closes
// the descriptor.
void TZvCustomVersionStreamedDescriptor::Flush() {
  TZvRepositoryBracket bracket(*this);
  Variant s;
  SaveToVariant(s);
  WriteKeyValues(kDataValue, Variant::VariantArray({s}), /*changePath=*/false);
}

// ---- nested ----------------------------------------------------------------------

TZvCustomNestedDescriptor::~TZvCustomNestedDescriptor() {
  while (!FChildren.empty()) delete FChildren.front(); // removes itself from the list
  // The children are gone by now; only then does this leave its parent's list.
  if (FParent) FParent->RemoveDescriptor(this);
}

// Climbs the parent chain, so every nested descriptor uses its root's repository and counts.
TZvRepository* TZvCustomNestedDescriptor::GetRepository() {
  return FParent ? FParent->GetRepository() : TZvCustomDescriptor::GetRepository();
}

bool TZvCustomNestedDescriptor::BeginRepository() {
  return FParent ? FParent->BeginRepository() : TZvCustomDescriptor::BeginRepository();
}

void TZvCustomNestedDescriptor::EndRepository() {
  if (FParent)
    FParent->EndRepository();
  else
    TZvCustomDescriptor::EndRepository();
}

// A null child, or one already ours, is ignored. A child moving from another parent leaves that
// list first, so it is never in two.
void TZvCustomNestedDescriptor::AddDescriptor(TZvCustomNestedDescriptor* child) {
  if (!child || child->FParent == this) return;
  if (child->FParent) child->FParent->RemoveDescriptor(child);
  FChildren.push_back(child);
  child->FParent = this;
}

// A child that is not in the list keeps its Parent.
void TZvCustomNestedDescriptor::RemoveDescriptor(TZvCustomNestedDescriptor* child) {
  const auto it = std::find(FChildren.begin(), FChildren.end(), child);
  if (it == FChildren.end()) return;
  FChildren.erase(it);
  child->FParent = nullptr;
}

} // namespace zv
