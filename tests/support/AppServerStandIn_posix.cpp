// Starting the stand-in application server natively: fork and exec, and a
// free port from the sockets layer.
#include "support/AppServerStandIn.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diag/ProgramFile.h"
#include "host/Paths.h"

namespace zv::test {

std::string iStandInProgram() { return ZvProgramFolder(ZvProgramFileName()) + "zvappserver"; }

std::string iNativePath(const std::string& name) { return ZvToSystemPath(name); }

// Builds argv with the program as argv[0] and forks; the child exits with 127 when execv fails,
// which shows only as a missing port file. Gives the pid, or 0 when fork fails.
std::intptr_t iStartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers point into the strings of all, so all must live until execv.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid > 0 ? pid : 0;
}

void iAwaitProgram(std::intptr_t process) {
  // Token 0 means nothing was started; otherwise SIGTERM, then waitpid reaps the child.
  if (process <= 0) return;
  ::kill(static_cast<pid_t>(process), SIGTERM);
  ::waitpid(static_cast<pid_t>(process), nullptr, 0);
}

// Binding to port 0 lets the system pick a free loopback port, read back by getsockname; once
// closed, another program may take it.
int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

} // namespace zv::test
