// Start-up and shut-down of the framework's process-wide objects.
//
// This is the one place that fixes their order; no global object of the
// framework depends on the order of static initialisation. A program calls
// ZvFrameworkStartup once before it uses the framework (Setup.exe does so in
// its entry point, the tools and test programs in main) and
// ZvFrameworkShutdown once at its end; shut-down runs the steps in reverse.
// The guard object does both for a scope.
#pragma once

namespace zv {

void ZvFrameworkStartup();
void ZvFrameworkShutdown();

class TZvFrameworkScope {
public:
  TZvFrameworkScope() { ZvFrameworkStartup(); }
  ~TZvFrameworkScope() { ZvFrameworkShutdown(); }
  TZvFrameworkScope(const TZvFrameworkScope&) = delete;
  TZvFrameworkScope& operator=(const TZvFrameworkScope&) = delete;
};

} // namespace zv
