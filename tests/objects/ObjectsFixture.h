// A test's own surroundings for the object manager's configuration: a
// scratch folder holding a pretend program file (and, when a case asks for
// it, its "ZARVIK.CFG"), a computer name, command-line parameters and the
// contents of the per-user "Repository" key as a map.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "objects/uObjects.h"
#include "rtl/AnsiStrings.h"
#include "support/ScratchFolder.h"

namespace zv::test {

class TFakeManagerEnvironment : public TZvManagerEnvironment {
public:
  std::string Program;
  std::string Computer = "ZVHOST";
  std::vector<std::string> Params{"prog.exe"};
  // "Client\Local" -> "1"
  std::map<std::string, std::string> Registry;

  std::string ProgramFileName() override { return Program; }
  std::string ComputerName() override { return Computer; }
  std::vector<std::string> CommandLineParams() override { return Params; }
  std::optional<std::string> RegistryValue(std::string_view section,
                                           std::string_view name) override {
    const auto it = Registry.find(std::string(section) + "\\" + std::string(name));
    if (it == Registry.end()) return std::nullopt;
    return it->second;
  }
  bool IsLocalComputerName(std::string_view name) override {
    return AnsiSameText(name, Computer) || AnsiSameText(name, "localhost");
  }
};

} // namespace zv::test
