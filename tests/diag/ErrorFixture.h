// A test's own message catalogue and settings for ZvError: a scratch folder
// with a pretend program file, a catalogue file and the two per-user values,
// installed as the error source for the fixture's lifetime. The trace list
// is started for the test when nothing else started it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "diag/uError.h"
#include "support/ScratchFolder.h"

namespace zv::test {

class TFakeErrorSource : public TZvErrorSource {
public:
  std::optional<std::string> MessageFile;
  std::optional<std::string> Development;
  std::string Program;

  std::optional<std::string> MessageFileSetting() override { return MessageFile; }
  std::optional<std::string> DevelopmentSetting() override { return Development; }
  std::string ProgramFileName() override { return Program; }
};

class ErrorCatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSource.Program = FFolder / "prog.exe";
    FPrevious = ZvSetErrorSource(&FSource);
    FOwnTraceList = ZvError::GetTraceList() == nullptr;
    if (FOwnTraceList) ZvErrorStartup();
  }
  void TearDown() override {
    ZvSetErrorSource(FPrevious);
    if (FOwnTraceList) ZvErrorShutdown();
  }

  // Writes the catalogue beside the pretend program, where the look-up
  // finds it when no "MessageFile" value is set.
  std::string Catalogue(const std::string& content) { return FFolder.File("Error.TXT", content); }

  ScratchFolder FFolder{"errors"};
  TFakeErrorSource FSource;
  TZvErrorSource* FPrevious = nullptr;
  bool FOwnTraceList = false;
};

} // namespace zv::test
