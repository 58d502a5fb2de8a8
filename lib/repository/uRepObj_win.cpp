// The repository's own descriptors (class registrations, bitmaps, detailed,
// application-module, site and persistence descriptors) and the master and
// library path functions. See uRepObj.h.
#include "repository/uRepObj.h"

#include <typeinfo>

#include "host/Paths.h"
#include "host/uFunc.h"
#include "objects/uObjects.h"
#include "persist/uBaseObjects.h"

namespace zv {

namespace {

constexpr std::uint8_t kInstallRoot = 0;
constexpr std::uint8_t kClassRoot = 3;

void WriteGuidText(TWriter& w, const TGUID& g) { w.WriteString(ZvPackGUID(g)); }
TGUID ReadGuidText(TReader& r) {
  TGUID g{};
  ZvUnPackGUID(r.ReadString(), g);
  return g;
}

// Only TZvWriter offers WriteObject, which the SQL class descriptor needs for its parameter lists;
// any other TWriter raises EInvalidCast here instead of writing an incomplete stream.
TZvWriter& AsZvWriter(TWriter& w) {
  auto* z = dynamic_cast<TZvWriter*>(&w);
  if (!z) throw EInvalidCast(std::string(SInvalidCast));
  return *z;
}
TZvReader& AsZvReader(TReader& r) {
  auto* z = dynamic_cast<TZvReader*>(&r);
  if (!z) throw EInvalidCast(std::string(SInvalidCast));
  return *z;
}

// Restores the current folder when it goes.
class TCurrentDirKeeper {
public:
  // The folder in force at construction is captured here, before ZvGetFilePath changes it.
  TCurrentDirKeeper() : FDir(ZvGetCurrentDir()) {}
  ~TCurrentDirKeeper() {
    // An empty capture means there is nothing to go back to, so the destructor never tries to make
    // "" current.
    if (!FDir.empty()) ZvSetCurrentDir(FDir);
  }
  // Copying is forbidden so that exactly one object restores the folder, exactly once.
  TCurrentDirKeeper(const TCurrentDirKeeper&) = delete;
  TCurrentDirKeeper& operator=(const TCurrentDirKeeper&) = delete;

private:
  std::string FDir;
};

} // namespace

// ---- paths ------------------------------------------------------------------------

std::string ZvGetMasterPath() {
  std::string result;
  const std::unique_ptr<TZvRepository> repository = TZvRepository::Create();
  repository->SetRootKey(kInstallRoot);
  // canCreate false keeps a look-up from creating "\INSTALL"; when the key is absent, result stays
  // "".
  if (repository->OpenKey("\\INSTALL", /*canCreate=*/false))
    result = ZvAddSlash(repository->ReadString("Path"));
  return result;
}

std::string ZvGetFilePath(std::string_view fileName) {
  // Declared first, so it is destroyed last: the folder is restored after ZvGetFullPath has used
  // it, and also when any call below throws.
  const TCurrentDirKeeper keeper;
  const TZvManagerSettings& settings = ZvManagerSettings();
  // A folder that cannot be made current leaves the current one in force.
  ZvSetCurrentDir(settings.IsProvider ? ZvGetMasterPath() : settings.ProgramDir);
  // fileName is resolved against the folder just made current, so a relative name lands in the
  // master or program folder.
  return ZvGetFullPath(fileName, "");
}

// ---- class registrations ------------------------------------------------------------

bool TZvClassDescriptor::Open(const TGUID& classId, std::uint8_t mode) {
  // Assigned before opening: Refresh does nothing while ClassID is all zero.
  ClassID = classId;
  const std::string key = "\\" + ZvPackGUID(classId);
  if (!OpenParams(mode, kClassRoot, key)) ClassID = TGUID{};
  // An all-zero classId gives false even when the key opened.
  return !ZvIsNullGUID(ClassID);
}

void TZvClassDescriptor::Refresh() {
  if (ZvIsNullGUID(ClassID)) return;
  TZvRepositoryBracket bracket(*this);
  // Only modes 2 and 3 may create the key, the same split as Open. On failure, Close zeroes
  // ClassID, so later Refresh calls return at once.
  if (OpenDefaultKey(/*canCreate=*/Mode() == 2 || Mode() == 3)) {
    Internal = GetData("Internal", dtBoolean)->GetAsBoolean();
    Remote = GetData("Remote", dtBoolean)->GetAsBoolean();
    Path = GetData("Path", dtString)->GetAsString();
  } else {
    Close();
  }
}

void TZvClassDescriptor::Close() {
  ClassID = TGUID{};
  Path.clear();
  TZvCustomDescriptor::Close();
}

bool TZvRepositoryClassRegistrations::Open(const TGUID& classId, TZvClassRegistration& reg) {
  TZvClassDescriptor descriptor;
  // Mode 0 never creates a key, so an unregistered class yields false and leaves reg untouched.
  if (!descriptor.Open(classId, 0)) return false;
  reg.Internal = descriptor.Internal;
  reg.Remote = descriptor.Remote;
  reg.Path = descriptor.Path;
  return true;
}

// ---- bitmaps ---------------------------------------------------------------------------

void TZvCustomBitmapsDescriptor::ReadData(TReader& reader) {
  // The base data comes first. Every ReadData below must read in exactly the order its WriteData
  // writes, or later fields get the wrong values.
  TZvCustomNestedDescriptor::ReadData(reader);
  reader.ReadListBegin();
  int i = 0;
  // Every entry must be read, even the ones dropped, so that ReadListEnd finds the list's end
  // marker.
  while (!reader.EndOfList()) {
    const TGUID g = ReadGuidText(reader);
    // Entries beyond the two ids are skipped.
    if (i < 2) BitmapIDs[i] = g;
    ++i;
  }
  reader.ReadListEnd();
}

void TZvCustomBitmapsDescriptor::WriteData(TWriter& writer) const {
  TZvCustomNestedDescriptor::WriteData(writer);
  writer.WriteListBegin();
  WriteGuidText(writer, BitmapIDs[0]);
  WriteGuidText(writer, BitmapIDs[1]);
  writer.WriteListEnd();
}

void TZvCustomBitmapsDescriptor::Refresh() {
  TZvCustomNestedDescriptor::Refresh();
  if (Key().empty()) return;
  TZvRepositoryBracket bracket(*this);
  Variant v;
  // On a failed read, the fields keep their values. A value that is present but not an array, such
  // as null, clears them.
  if (GetRepository()->ReadValuesEx(Key(), /*canCreate=*/false, /*changePath=*/false, kDataValue, v)) {
    const Variant first =
        v.IsArray() && v.ElementCount() > 0 ? v.GetElement(v.LowBound()) : Variant();
    if (first.IsArray())
      LoadFromVariant(first);
    else
      ClearData();
  }
}

void TZvCustomBitmapsDescriptor::Flush() {
  if (Key().empty()) return;
  TZvRepositoryBracket bracket(*this);
  Variant s;
  SaveToVariant(s);
  // The stream is wrapped in a one-element array, the same shape ReadValuesEx returns, with one
  // element per name.
  WriteKeyValues(kDataValue, Variant::VariantArray({s}), /*changePath=*/false);
}

// Subclasses call this first and then clear their own fields, so one ClearData call empties every
// level.
void TZvCustomBitmapsDescriptor::ClearData() {
  BitmapIDs[0] = TGUID{};
  BitmapIDs[1] = TGUID{};
}

void TZvCustomBitmapsDetailedDescriptor::ReadData(TReader& reader) {
  TZvCustomBitmapsDescriptor::ReadData(reader);
  DetailText1 = reader.ReadString();
  DetailText2 = reader.ReadString();
  DetailText3 = reader.ReadString();
}

void TZvCustomBitmapsDetailedDescriptor::WriteData(TWriter& writer) const {
  TZvCustomBitmapsDescriptor::WriteData(writer);
  writer.WriteString(DetailText1);
  writer.WriteString(DetailText2);
  writer.WriteString(DetailText3);
}

void TZvCustomBitmapsDetailedDescriptor::ClearData() {
  TZvCustomBitmapsDescriptor::ClearData();
  DetailText1.clear();
  DetailText2.clear();
  DetailText3.clear();
}

// ---- application module ------------------------------------------------------------------

void TZvAppModulDescriptor::ReadData(TReader& reader) {
  TZvCustomBitmapsDetailedDescriptor::ReadData(reader);
  // The GUID is stored as raw bytes in memory order, not as packed text, so its stored form
  // follows TGUID's layout. The static_assert in WriteData pins the size to 16.
  reader.Read(&ModuleGuid, sizeof ModuleGuid);
  ModuleText1 = reader.ReadString();
  // The stream order (Flag1 before ModuleByte) differs from the field order. Follow the stream,
  // not the declarations.
  ModuleFlag1 = reader.ReadBoolean();
  reader.Read(&ModuleByte, 1);
  ModuleText2 = reader.ReadString();
  ModuleFlag2 = reader.ReadBoolean();
  ModuleText3 = reader.ReadString();
  ModuleNumber = reader.ReadInteger();
}

void TZvAppModulDescriptor::WriteData(TWriter& writer) const {
  TZvCustomBitmapsDetailedDescriptor::WriteData(writer);
  static_assert(sizeof(TGUID) == 16);
  writer.Write(&ModuleGuid, sizeof ModuleGuid);
  writer.WriteString(ModuleText1);
  writer.WriteBoolean(ModuleFlag1);
  writer.Write(&ModuleByte, 1);
  writer.WriteString(ModuleText2);
  writer.WriteBoolean(ModuleFlag2);
  writer.WriteString(ModuleText3);
  writer.WriteInteger(ModuleNumber);
}

void TZvAppModulDescriptor::ClearData() {
  TZvCustomBitmapsDetailedDescriptor::ClearData();
  ModuleGuid = TGUID{};
  ModuleText1.clear();
  ModuleByte = 0;
  ModuleFlag1 = false;
  ModuleText2.clear();
  ModuleFlag2 = false;
  ModuleText3.clear();
  ModuleNumber = 0;
}

// ---- site ------------------------------------------------------------------------------------

void TZvSiteDescriptor::ReadData(TReader& reader) {
  TZvCustomBitmapsDetailedDescriptor::ReadData(reader);
  // SiteFlag comes first in the stream, ahead of SiteText1, although it is declared after it.
  SiteFlag = reader.ReadBoolean();
  SiteText1 = reader.ReadString();
  SiteText2 = reader.ReadString();
  SiteNumber = reader.ReadInteger();
}

void TZvSiteDescriptor::WriteData(TWriter& writer) const {
  TZvCustomBitmapsDetailedDescriptor::WriteData(writer);
  writer.WriteBoolean(SiteFlag);
  writer.WriteString(SiteText1);
  writer.WriteString(SiteText2);
  writer.WriteInteger(SiteNumber);
}

void TZvSiteDescriptor::ClearData() {
  TZvCustomBitmapsDetailedDescriptor::ClearData();
  SiteText1.clear();
  SiteFlag = false;
  SiteText2.clear();
  SiteNumber = 0;
}

// ---- persistence ---------------------------------------------------------------------------

void TZvPersistCustomDescriptor::GetID(TGUID& id) const {
  // Zeroing id first lets Refresh treat any DescriptorID the unpack rejects as "no id".
  id = TGUID{};
  ZvUnPackGUID(DescriptorID, id);
}

void TZvPersistCustomDescriptor::Refresh() {
  TGUID id;
  GetID(id);
  // A descriptor without a usable id never reaches the repository.
  if (ZvIsNullGUID(id)) return;
  TZvVersionStreamedDescriptor::Refresh();
}

void TZvPersistClassDescriptor::ReadData(TReader& reader) {
  // The version-streamed base reads its own part, the version, before these fields.
  TZvPersistCustomDescriptor::ReadData(reader);
  Text1 = reader.ReadString();
  Guid1 = ReadGuidText(reader);
}

void TZvPersistClassDescriptor::WriteData(TWriter& writer) const {
  TZvPersistCustomDescriptor::WriteData(writer);
  writer.WriteString(Text1);
  WriteGuidText(writer, Guid1);
}

void TZvPersistClassDescriptor::ClearData() {
  TZvPersistCustomDescriptor::ClearData();
  Text1.clear();
  Guid1 = TGUID{};
}

void TZvPersistConnectionDescriptor::ReadData(TReader& reader) {
  TZvPersistCustomDescriptor::ReadData(reader);
  Text1 = reader.ReadString();
  Guid1 = ReadGuidText(reader);
  // ZvDecrypt must undo what ZvEncrypt in WriteData produced. Changing either one makes stored
  // connections unreadable.
  SecretText = ZvDecrypt(reader.ReadString());
  Flag1 = reader.ReadBoolean();
  Flag2 = reader.ReadBoolean();
  Text2 = reader.ReadString();
}

void TZvPersistConnectionDescriptor::WriteData(TWriter& writer) const {
  TZvPersistCustomDescriptor::WriteData(writer);
  writer.WriteString(Text1);
  WriteGuidText(writer, Guid1);
  writer.WriteString(ZvEncrypt(SecretText));
  writer.WriteBoolean(Flag1);
  writer.WriteBoolean(Flag2);
  writer.WriteString(Text2);
}

void TZvPersistConnectionDescriptor::ClearData() {
  TZvPersistCustomDescriptor::ClearData();
  Text1.clear();
  Guid1 = TGUID{};
  SecretText.clear();
  Flag1 = false;
  Flag2 = false;
  Text2.clear();
}

// Both lists exist from construction, so ReadData, WriteData and ClearData dereference them
// without checks. Nothing in this file resets the pointers.
TZvPersistSQLClassDescriptor::TZvPersistSQLClassDescriptor()
    : Params1(std::make_unique<TZvParameters>()), Params2(std::make_unique<TZvParameters>()) {}

void TZvPersistSQLClassDescriptor::GetDescriptorKey(std::string& key) {
  // EngineName "X" gives "\PERSISTENCE\ENGINES\X\CLASSES"; an empty EngineName gives
  // "\PERSISTENCE\ENGINES\\CLASSES". Set it before any key is used.
  key = "\\PERSISTENCE\\ENGINES\\" + EngineName + "\\CLASSES";
}

void TZvPersistSQLClassDescriptor::ReadData(TReader& reader) {
  TZvPersistCustomDescriptor::ReadData(reader);
  SQLText1 = reader.ReadString();
  SQLText2 = reader.ReadString();
  SQLText3 = reader.ReadString();
  SQLText4 = reader.ReadString();
  SQLText5 = reader.ReadString();
  // The cast comes after the five texts, so with a reader of another kind they are already
  // consumed when EInvalidCast is raised.
  TZvReader& r = AsZvReader(reader);
  // The objects are read into the existing lists, so Params1 and Params2 keep their identity
  // across reads.
  r.ReadObject(Params1.get());
  r.ReadObject(Params2.get());
}

void TZvPersistSQLClassDescriptor::WriteData(TWriter& writer) const {
  TZvPersistCustomDescriptor::WriteData(writer);
  writer.WriteString(SQLText1);
  writer.WriteString(SQLText2);
  writer.WriteString(SQLText3);
  writer.WriteString(SQLText4);
  writer.WriteString(SQLText5);
  TZvWriter& w = AsZvWriter(writer);
  w.WriteObject(*Params1);
  w.WriteObject(*Params2);
}

void TZvPersistSQLClassDescriptor::ClearData() {
  TZvPersistCustomDescriptor::ClearData();
  SQLText1.clear();
  SQLText2.clear();
  SQLText3.clear();
  SQLText4.clear();
  SQLText5.clear();
  // Clear empties the lists but keeps the objects, preserving the non-null pointers ReadData
  // relies on.
  Params1->Clear();
  Params2->Clear();
}

void ZvRegisterRepositoryClasses() {
  // These numbers identify the classes in stored streams. Changing one makes existing data load as
  // another class or not at all.
  ZvRegisterPersistentClass(24, ZvPersistentClass<TZvAppModulDescriptor>());
  ZvRegisterPersistentClass(61, ZvPersistentClass<TZvSiteDescriptor>());
  ZvRegisterPersistentClass(75, ZvPersistentClass<TZvPersistClassDescriptor>());
  ZvRegisterPersistentClass(76, ZvPersistentClass<TZvPersistConnectionDescriptor>());
  ZvRegisterPersistentClass(77, ZvPersistentClass<TZvPersistSQLClassDescriptor>());
}

} // namespace zv
