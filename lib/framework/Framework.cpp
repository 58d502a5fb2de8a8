#include "framework/Framework.h"

#include "diag/uDebug.h"
#include "diag/uError.h"
#include "host/uMixFunc.h"
#include "objects/uObjects.h"
#include "persist/uBaseObjects.h"
#include "persist/uParams.h"
#include "remote/DOClient.h"
#include "repository/uRepStartup.h"
#include "rtl/FormatSettings.h"

namespace zv {

// Steps in start-up order. Each subsystem adds its step here, in the order
// of its dependencies: format settings, the debug manager, the random
// generator, the trace list, the debug channel and its "General" category,
// then the persistent class registry, the remote client and the object
// manager.
void ZvFrameworkStartup() {
  InitFormatSettings();
  ZvDbgManagerStartup();
  ZvMixFuncStartup(); // random seed, scrambler key
  ZvErrorStartup();   // trace list
  ZvDebugStartup();   // debug channel and its "General" category
  ZvRegisterParameterClasses(); // the 21 parameter classes, in table order
  ZvRepositoryStartup(); // the 5 repository-object classes; class registrations from the repository
  ZvStartDOClient();  // proxy repository, then client manager
  ZvObjectsStartup(); // "uObjects", configuration, caches, interface board, storage pool
  // The object manager's interface proxies (made after its configuration).
  ZvRegisterStandardProxies(*InterfaceProxyRepository());
  ZvAttachDOClient(); // the remote way of object creation
}

// The same steps in reverse order.
void ZvFrameworkShutdown() {
  ZvDetachDOClient();
  ZvObjectsShutdown();
  ZvRepositoryShutdown();
  ZvStopDOClient(); // client manager (closes its connections), then repository
  ZvUnRegisterAllPersistentClass();
  ZvDebugShutdown(); // "General", then the channel
  ZvErrorShutdown();
  ZvDbgManagerShutdown();
  UnregisterAllStreamClasses();
}

} // namespace zv
