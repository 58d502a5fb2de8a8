// Setup.exe: the entry point of the launcher.
//
// Starts the framework, reads the switches, creates and shows the main
// window and runs the message loop until the launcher is ended; the process
// exit code is the quit message's (0).
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Framework.h"
#include "setup/fMain.h"
#include "setup/uApplication.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  zv::TZvFrameworkScope framework;
  zv::TApplication app;

  std::vector<std::string> params;
  for (int i = 1; i < __argc; ++i) params.emplace_back(__argv[i]);
  zv::ReadSwitches(params);

  app.SetTitle("KELM T7 Setup");
  zv::TfrmMain form(app);
  form.Show();
  app.Run();
  return app.ExitCode();
}
