// Setup.exe: the entry point of the launcher.
//
// Starts the framework, reads the switches, creates and shows the main
// window and runs the message loop until the launcher is ended; the process
// exit code is the quit message's (0).
#include <windows.h>

#include <string>
#include <vector>

#include "framework/Framework.h"
#include "host/CmdLine.h"
#include "setup/fMain.h"
#include "setup/uApplication.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  zv::TZvFrameworkScope framework;
  zv::TApplication app;

  // The framework's split of the command line, not the C runtime's: there a
  // quoted folder with a trailing backslash ("C:\x\") swallows the switches
  // after it.
  std::vector<std::string> params = zv::ZvCommandLineParams();
  if (!params.empty()) params.erase(params.begin()); // the program itself
  zv::ReadSwitches(params);

  app.SetTitle("KELM T7 Setup");
  zv::TfrmMain form(app);
  form.Show();
  app.Run();
  return app.ExitCode();
}
