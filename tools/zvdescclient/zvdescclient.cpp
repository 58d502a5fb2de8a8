// zvdescclient: a small framework program for the repository's end-to-end
// tests. It starts the framework (which reads "ZARVIK.CFG" beside it), does
// one thing and prints its outcome as one line on standard output:
//   create CLASSID        creates the class through ZvNewObject (the
//                         registration comes from the repository) and prints
//                         "created pooled N" (N: idle storage objects in the
//                         pool afterwards)
//   set ROOT KEY NAME TEXT  writes a text value through a descriptor
//   get ROOT KEY NAME       prints the value read through a descriptor
// A framework error prints "error <number> <message>" and exits with 1;
// wrong arguments exit with 2.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "diag/uError.h"
#include "framework/Framework.h"
#include "objects/uObjCreate.h"
#include "repository/uDescriptors.h"
#include "repository/uRepos.h"
#include "rtl/Exceptions.h"
#include "rtl/Guid.h"

namespace {

int Run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "create" && argc == 3) {
    zv::TGUID classId{};
    if (!zv::TryStringToGUID(argv[2], classId)) return 2;
    auto obj = zv::ZvNewObject<zv::IInterface>(classId, zv::IID_IUnknown);
    std::cout << "created pooled " << zv::ZvStoragePoolCount() << std::endl;
    return 0;
  }
  if ((cmd == "set" && argc == 6) || (cmd == "get" && argc == 5)) {
    const auto root = static_cast<std::uint8_t>(std::stoi(argv[2]));
    zv::TZvCustomDescriptor d;
    if (!d.OpenParams(cmd == "set" ? 2 : 0, root, argv[3])) return 1;
    if (cmd == "set") {
      if (!d.SetData(argv[4], zv::Variant(std::string(argv[5])), zv::dtString)) {
        std::cout << "not written" << std::endl;
        return 1;
      }
      std::cout << "written" << std::endl;
    } else {
      std::cout << "value " << d.GetData(argv[4], zv::dtString)->GetAsString() << std::endl;
    }
    return 0;
  }
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  // Lines end in a bare line feed, as the tests that read them expect.
  _setmode(_fileno(stdout), _O_BINARY);
  zv::TZvFrameworkScope framework;
  try {
    return Run(argc, argv);
  } catch (const zv::ZvError& e) {
    std::cout << "error " << e.ErrorNumber() << " " << e.Message() << std::endl;
  } catch (const zv::Exception& e) {
    std::cout << "failure " << e.Message() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "failure " << e.what() << std::endl;
  }
  return 1;
}
