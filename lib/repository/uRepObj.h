// The descriptors the framework keeps in the repository, and the two path
// functions built on it. Windows only.
//
// Repository places:
//   root 0 "\INSTALL"                   "Path": the installation folder
//   root 3 "\" + packed class id        "Internal", "Remote" (Boolean),
//                                       "Path" (the class library's file)
//   root 0 "\PERSISTENCE\CLASSES"       persistence class descriptors
//   root 0 "\PERSISTENCE\CONNECTIONS"   persistence connection descriptors
//   root 0 "\PERSISTENCE\ENGINES\<engine>\CLASSES"  SQL class descriptors
//
// Stored content ("Data", one object: the class id, then WriteData; value
// encodings of rtl/Filer.h):
//   bitmaps part   a list of exactly two strings, the packed BitmapIDs
//   detailed part  after it DetailText1..3, strings
//   app module     after that ModuleGuid (16 raw bytes, memory order),
//                  ModuleText1, ModuleFlag1 (Boolean), ModuleByte (1 raw
//                  byte), ModuleText2, ModuleFlag2, ModuleText3,
//                  ModuleNumber (integer)
//   site           after the detailed part SiteFlag (Boolean), SiteText1,
//                  SiteText2, SiteNumber (integer)
//   persistence    the version (integer, 1), then
//     class        Text1, packed Guid1
//     connection   Text1, packed Guid1, ZvEncrypt(SecretText), Flag1,
//                  Flag2, Text2 (the secret never stands in clear)
//     SQL class    SQLText1..5, then Params1 and Params2, each a whole
//                  TZvParameters object (another class: ZvError 1751)
// A stored bitmaps list with more than two entries: the extra entries are
// read and skipped; with fewer, the remaining ids keep their values.
//
// Persistent class ids: TZvAppModulDescriptor 24, TZvSiteDescriptor 61,
// TZvPersistClassDescriptor 75, TZvPersistConnectionDescriptor 76,
// TZvPersistSQLClassDescriptor 77 (ZvRegisterRepositoryClasses).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objects/uObjCreate.h"
#include "repository/uDescriptors.h"

namespace zv {

// The installation folder ("\INSTALL" "Path" in root 0) with a trailing
// backslash; "" when the key does not exist.
std::string ZvGetMasterPath();
// FileName made full against the folder the framework resolves library
// files in: the master folder in the provider process, the program's folder
// otherwise. Changes the process's current folder for the call and restores
// it on every path; not to run beside code that relies on the current folder.
std::string ZvGetFilePath(std::string_view fileName);

// The registration of one class (root 3).
class TZvClassDescriptor : public TZvCustomDescriptor {
public:
  // False (and ClassID all zero) when the class has no registration key;
  // Mode 2 and 3 create the key instead.
  bool Open(const TGUID& classId, std::uint8_t mode);
  // Reads the three values; no time stamp, no emptying of the cache.
  void Refresh() override;
  // ClassID all zero, Path empty; Internal and Remote keep their values.
  void Close() override;

  TGUID ClassID{};
  bool Internal = false;
  bool Remote = false;
  std::string Path;
};

// The object manager's registration source over TZvClassDescriptor and
// ZvGetFilePath (objects/uObjCreate.h).
class TZvRepositoryClassRegistrations : public TZvClassRegistrations {
public:
  bool Open(const TGUID& classId, TZvClassRegistration& reg) override;
  std::string FilePath(std::string_view path) override { return ZvGetFilePath(path); }
};

class TZvCustomBitmapsDescriptor : public TZvCustomNestedDescriptor {
public:
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void Refresh() override;
  void Flush() override;
  virtual void ClearData();

  TGUID BitmapIDs[2]{};
};

class TZvCustomBitmapsDetailedDescriptor : public TZvCustomBitmapsDescriptor {
public:
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override;

  std::string DetailText1, DetailText2, DetailText3;
};

class TZvAppModulDescriptor : public TZvCustomBitmapsDetailedDescriptor {
public:
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override;

  TGUID ModuleGuid{};
  std::string ModuleText1;
  std::uint8_t ModuleByte = 0;
  bool ModuleFlag1 = false;
  std::string ModuleText2;
  bool ModuleFlag2 = false;
  std::string ModuleText3;
  std::int32_t ModuleNumber = 0;
};

class TZvSiteDescriptor : public TZvCustomBitmapsDetailedDescriptor {
public:
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override;

  std::string SiteText1;
  bool SiteFlag = false;
  std::string SiteText2;
  std::int32_t SiteNumber = 0;
};

class TZvPersistCustomDescriptor : public TZvVersionStreamedDescriptor {
public:
  // DescriptorID unpacked; all zero when it is not 26 characters long.
  void GetID(TGUID& id) const;
  // Nothing at all while GetID gives the all-zero GUID.
  void Refresh() override;
};

class TZvPersistClassDescriptor : public TZvPersistCustomDescriptor {
public:
  void GetDescriptorKey(std::string& key) override { key = "\\PERSISTENCE\\CLASSES"; }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override;

  std::string Text1;
  TGUID Guid1{};
};

class TZvPersistConnectionDescriptor : public TZvPersistCustomDescriptor {
public:
  void GetDescriptorKey(std::string& key) override { key = "\\PERSISTENCE\\CONNECTIONS"; }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override;

  std::string Text1;
  TGUID Guid1{};
  std::string SecretText; // in clear in memory only
  bool Flag1 = false;
  bool Flag2 = false;
  std::string Text2;
};

class TZvPersistSQLClassDescriptor : public TZvPersistCustomDescriptor {
public:
  TZvPersistSQLClassDescriptor();
  void GetDescriptorKey(std::string& key) override;
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  // Clears the texts and both lists; EngineName stays.
  void ClearData() override;

  std::string EngineName; // part of the key, not of the content
  std::string SQLText1, SQLText2, SQLText3, SQLText4, SQLText5;
  std::unique_ptr<TZvParameters> Params1, Params2;
};

// Enters the five classes above into the persistent class registry, in the
// order 24, 61, 75, 76, 77.
void ZvRegisterRepositoryClasses();

} // namespace zv
