// zvdescclient: a small framework program for the repository's end-to-end
// tests. It starts the framework (which reads "ZARVIK.CFG" beside it), does
// one thing and prints its outcome as one line on standard output:
//   create CLASSID        creates the class through ZvNewObject (the
//                         registration comes from the repository) and prints
//                         "created pooled N" (N: idle storage objects in the
//                         pool afterwards)
//   set ROOT KEY NAME TEXT  writes a text value through a descriptor
//   get ROOT KEY NAME       prints the value read through a descriptor
//   session                 reads commands from standard input, one a line,
//                           and answers each with one line, on one descriptor
//                           (mode 2) that lives across them:
//     open ROOT KEY   "opened"           begin   "begun" (BeginUpdate)
//     set NAME TEXT   "set" / "not set"  end     "ended" (EndUpdate)
//     get NAME        "value TEXT"       refresh "refreshed"
//     trace           "trace TEXT" for each trace line since the last trace
//                     command, joined by " | ", or "trace none"
//     quit            ends the session with exit code 0
//   A failing command answers "error <number> <message>" (or "failure
//   <text>") and the session goes on.
// A framework error prints "error <number> <message>" and exits with 1;
// wrong arguments exit with 2.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "diag/uError.h"
#include "framework/Framework.h"
#include "objects/uObjCreate.h"
#include "repository/uDescriptors.h"
#include "repository/uRepos.h"
#include "rtl/Exceptions.h"
#include "rtl/Guid.h"

namespace {

// One session command on D; the answer line.
std::string SessionCommand(zv::TZvCustomDescriptor& d, std::istringstream& words,
                           std::size_t& traceSeen) {
  std::string cmd, a, b;
  words >> cmd;
  if (cmd == "open" && words >> a >> b)
    return d.OpenParams(2, static_cast<std::uint8_t>(std::stoi(a)), b) ? "opened" : "not opened";
  if (cmd == "begin") return d.BeginUpdate(), "begun";
  if (cmd == "end") return d.EndUpdate(), "ended";
  if (cmd == "refresh") return d.Refresh(), "refreshed";
  if (cmd == "set" && words >> a >> b)
    return d.SetData(a, zv::Variant(b), zv::dtString) ? "set" : "not set";
  if (cmd == "get" && words >> a) return "value " + d.GetData(a, zv::dtString)->GetAsString();
  if (cmd == "trace") {
    const zv::TZvTraceList* trace = zv::ZvError::GetTraceList();
    const std::vector<std::string> items = trace ? trace->Items() : std::vector<std::string>{};
    std::string out;
    for (std::size_t i = traceSeen; i < items.size(); ++i) out += (out.empty() ? "" : " | ") + items[i];
    traceSeen = items.size();
    return out.empty() ? "trace none" : "trace " + out;
  }
  return "unknown command";
}

int Session() {
  zv::TZvCustomDescriptor d;
  const zv::TZvTraceList* trace = zv::ZvError::GetTraceList();
  std::size_t traceSeen = trace ? trace->Count() : 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") return 0;
    std::istringstream words(line);
    std::string answer;
    try {
      answer = SessionCommand(d, words, traceSeen);
    } catch (const zv::ZvError& e) {
      answer = "error " + std::to_string(e.ErrorNumber()) + " " + e.Message();
    } catch (const std::exception& e) {
      answer = std::string("failure ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

int Run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "session" && argc == 2) return Session();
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
