// zvobjclient: a small framework program for the object manager's end-to-end
// tests. It starts the framework (which reads "ZARVIK.CFG" beside it), asks
// for the storage object once (which runs the single-instance check of the
// storage file when this process is its own provider), prints the outcome as
// one line on standard output, then answers each line of standard input with
// "alive" until it reads "quit" or its input ends.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "diag/uError.h"
#include "framework/Framework.h"
#include "objects/iZarvikDO.h"
#include "objects/uObjCreate.h"
#include "rtl/Exceptions.h"

int main() {
  // Lines end in a bare line feed, as the tests that read them expect.
  _setmode(_fileno(stdout), _O_BINARY);
  zv::TZvFrameworkScope framework;
  std::string outcome = "created";
  try {
    auto storage = zv::ZvNewObject<zv::IInterface>(zv::CLSID_ZvComStorage, zv::IID_IUnknown);
  } catch (const zv::ZvError& e) {
    outcome = "error " + std::to_string(e.ErrorNumber());
  } catch (const zv::Exception& e) {
    outcome = "failure " + e.Message();
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("quit", 0) == 0) break;
    std::cout << outcome << std::endl;
  }
  return 0;
}
