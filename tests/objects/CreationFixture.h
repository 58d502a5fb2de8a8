// A fixture for object creation: a fixture message catalogue (so that the
// messages of 1701 to 1712 are known texts), the object manager started with
// a configuration of the test's choosing, and a registration source that
// knows the classes the test enters.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "diag/ErrorFixture.h"
#include "host/uFunc.h"
#include "objects/ObjectsFixture.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "rtl/Exceptions.h"

namespace zv::test {

class TFakeRegistrations : public TZvClassRegistrations {
public:
  std::map<std::string, TZvClassRegistration> Classes; // by packed class id
  std::atomic<int> Opens{0};
  int OpenDelayMs = 0; // a slow repository, for races

  void Enter(const TGUID& classId, std::string path, bool remote = false) {
    Classes[ZvPackGUID(classId)] = TZvClassRegistration{false, remote, std::move(path)};
  }
  bool Open(const TGUID& classId, TZvClassRegistration& reg) override {
    ++Opens;
    if (OpenDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(OpenDelayMs));
    const auto it = Classes.find(ZvPackGUID(classId));
    if (it == Classes.end()) return false;
    reg = it->second;
    return true;
  }
  // A path as stored stays as it is, except that a leading "~" stands for
  // the folder "C:\\Resolved", so that a test sees the cache use FilePath.
  std::string FilePath(std::string_view path) override {
    if (!path.empty() && path[0] == '~') return "C:\\Resolved" + std::string(path.substr(1));
    return std::string(path);
  }
};

class CreationTest : public ErrorCatalogueTest {
protected:
  void SetUp() override {
    ErrorCatalogueTest::SetUp();
    Catalogue("1701:Knihovnu %s nelze zavést\n"
              "1702:Třída nemá registraci\n"
              "1703:Aplikační server není dostupný\n"
              "1704:Třída %s není registrována\n"
              "1705:Knihovna třídy %s chybí\n"
              "1707:Objekt nemá rozhraní\n"
              "1708:Chybí identifikátor třídy\n"
              "1709:Server odmítl spojení 1\n"
              "1710:Server odmítl spojení 2\n"
              "1711:Poskytovatel %s se nespustil\n"
              "1712:Poskytovatele %s nelze spustit\n"
              "0:Chyba OLE\n");
    FEnv.Program = FFolder / "prog.exe";
    FEnv.Registry["Client\\Local"] = "0";
    FEnv.Registry["Client\\ServerName"] = "FARAWAY";
    ZvObjectsStartup(&FEnv);
    FPreviousRegs = ZvSetClassRegistrations(&FRegs);
    Settings = ZvManagerSettings();
  }
  void TearDown() override {
    ZvSetClassRegistrations(FPreviousRegs);
    ZvObjectsShutdown();
    ErrorCatalogueTest::TearDown();
  }
  // Puts Settings in force (before the first creation of a class).
  void Apply() { ZvSetManagerSettings(Settings); }

  // The message of the ZvError that Create raises; "" when it raises none.
  template <class Create>
  std::string ErrorOf(Create create) {
    try {
      create();
    } catch (const ZvError& e) {
      return e.Message();
    }
    return {};
  }
  bool TraceHas(const std::string& text) const {
    for (const std::string& t : ZvError::GetTraceList()->Items())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

  TZvManagerSettings Settings;
  TFakeManagerEnvironment FEnv;
  TFakeRegistrations FRegs;
  TZvClassRegistrations* FPreviousRegs = nullptr;
};

} // namespace zv::test
