// The scripted stand-in of zvappserver (the program without --store): an
// application server on loopback for the remote client's tests and
// benchmark, whose answers the test gives.
//
//   zvappserver [--port N] [--log FILE] [--script FILE] [--call ANSWER]...
//               [--port-file FILE] [--max-seconds S] [ANSWER...]
//
// It listens on 127.0.0.1:N (N = 0 picks a free port) and prints "PORT <n>"
// on its first output line once it accepts connections. Connections are
// served one after the other. Every message is framed: a 4-byte big-endian
// length, then that many bytes. A request whose first 32-bit little-endian
// integer is 1 is a creation request (1, class id, interface id: 36 bytes);
// it is answered by the next answer of the script (the last one repeats).
// A request whose first integer is 2 is a proxy's call; with --call answers
// given it is answered by the next of them (the last one repeats), else it
// is echoed like any other request (the proxies' own round trips).
//
// Started by a Windows test under Wine (which starts Linux programs but
// gives them no standard handles to talk through and no way to be stopped),
// the server runs detached: with --port-file it writes "PORT <n>" to FILE
// (complete when it appears), leaves its standard output and every inherited
// descriptor, and ends as soon as FILE is deleted; --max-seconds ends it
// after S seconds in any case, so that a test that dies leaves nothing behind.
//
// Answers, one per script line or per ANSWER argument:
//   id N                     status 0 with remote object id N
//   error SOURCE TEXT CODE   status 4 with the error record
//   status N                 status N and nothing after it
//   short                    a reply of only 6 bytes
//   huge                     a length prefix of 0x7FFFFFF0 and then nothing
//   close-before             closes the connection instead of replying
//   close-mid                sends the length and half the reply, then closes
//   delay MS ANSWER...       waits MS milliseconds, then answers ANSWER
// and for calls:
//   result N                 status 0 with the 32-bit result code N
//   error SOURCE TEXT CODE   status 4 with the error record
// The log file gets one line per event: "connect <n>" for each accepted
// connection and "request <n> <hex bytes>" for each request, its length
// prefix included.
#include "StandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zvsrv {

namespace {

bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The detached mode's end: the port file deleted, or the time limit passed.
std::string GPortFile;
std::chrono::steady_clock::time_point GDeadline = std::chrono::steady_clock::time_point::max();

void ExitWhenAskedTo() {
  struct stat st;
  if (std::chrono::steady_clock::now() >= GDeadline ||
      (!GPortFile.empty() && ::stat(GPortFile.c_str(), &st) != 0))
    std::_Exit(0);
}

// Waits until Fd can be read, looking at the end conditions meanwhile.
void AwaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 100) == 0) ExitWhenAskedTo();
}

bool RecvAll(int fd, char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    AwaitReadable(fd);
    const ssize_t n = ::recv(fd, out + done, count - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string BigEndian(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string Le(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
          static_cast<char>(u >> 24)};
}

std::string LongString(const std::string& s) { return Le(static_cast<std::int32_t>(s.size())) + s; }

std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

class TServer {
public:
  std::vector<std::string> Answers{"id 1"};
  std::vector<std::string> CallAnswers; // empty: calls are echoed
  std::string LogName;

  void Log(const std::string& line) {
    if (LogName.empty()) return;
    std::ofstream log(LogName, std::ios::app);
    log << line << '\n';
  }

  // Answers one creation request or call; false when the connection is to
  // be closed.
  bool Answer(int fd, std::istringstream& words) {
    std::string verb;
    words >> verb;
    const std::string head = Le(1);
    if (verb == "result") {
      std::int32_t result = 0;
      words >> result;
      const std::string body = head + Le(0) + Le(result);
      return SendAll(fd, BigEndian(static_cast<std::uint32_t>(body.size())) + body);
    }
    if (verb == "id") {
      std::int32_t id = 0;
      words >> id;
      const std::string body = head + Le(0) + Le(id);
      return SendAll(fd, BigEndian(static_cast<std::uint32_t>(body.size())) + body);
    }
    if (verb == "error") {
      std::string source, text;
      std::int32_t code = 0;
      words >> source >> text >> code;
      const std::string body = head + Le(4) + LongString(source) + LongString(text) + Le(code);
      return SendAll(fd, BigEndian(static_cast<std::uint32_t>(body.size())) + body);
    }
    if (verb == "status") {
      std::int32_t status = 0;
      words >> status;
      const std::string body = head + Le(status);
      return SendAll(fd, BigEndian(static_cast<std::uint32_t>(body.size())) + body);
    }
    if (verb == "short") {
      const std::string body = head + std::string(2, '\0');
      return SendAll(fd, BigEndian(static_cast<std::uint32_t>(body.size())) + body);
    }
    if (verb == "huge") {
      SendAll(fd, BigEndian(0x7FFFFFF0u));
      return false;
    }
    if (verb == "close-before") return false;
    if (verb == "close-mid") {
      const std::string body = head + Le(0) + Le(42);
      SendAll(fd, BigEndian(static_cast<std::uint32_t>(body.size())) + body.substr(0, 6));
      return false;
    }
    if (verb == "delay") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return Answer(fd, words);
    }
    std::cerr << "zvappserver: unknown answer '" << verb << "'\n";
    return false;
  }

  void Serve(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (;;) {
      char len[4];
      if (!RecvAll(fd, len, 4)) return;
      const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(len[0])) << 24 |
                              static_cast<unsigned char>(len[1]) << 16 |
                              static_cast<unsigned char>(len[2]) << 8 |
                              static_cast<unsigned char>(len[3]);
      if (n > (64u << 20)) return; // not one of ours
      std::string request(n, '\0');
      if (!RecvAll(fd, request.data(), n)) return;
      ++FRequests;
      Log("request " + std::to_string(FRequests) + " " + HexOf(std::string(len, 4) + request));
      const bool creation = request.size() >= 4 && request.compare(0, 4, Le(1)) == 0;
      const bool call = request.size() >= 4 && request.compare(0, 4, Le(2)) == 0 &&
                        !CallAnswers.empty();
      if (!creation && !call) {
        if (!SendAll(fd, std::string(len, 4) + request)) return;
        continue;
      }
      std::istringstream words(creation ? Next(Answers, FNextAnswer)
                                        : Next(CallAnswers, FNextCallAnswer));
      if (!Answer(fd, words)) return;
    }
  }

  int Run(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0) {
      std::perror("zvappserver: listen");
      return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string portLine = "PORT " + std::to_string(ntohs(addr.sin_port));
    if (GPortFile.empty()) {
      std::cout << portLine << std::endl;
    } else {
      // Written aside and renamed, so that a reader never sees half of it.
      const std::string part = GPortFile + ".part";
      std::ofstream(part) << portLine << '\n';
      if (std::rename(part.c_str(), GPortFile.c_str()) != 0) return 1;
    }
    for (int connection = 1;; ++connection) {
      AwaitReadable(listener);
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      Log("connect " + std::to_string(connection));
      Serve(fd);
      ::close(fd);
    }
  }

private:
  static const std::string& Next(const std::vector<std::string>& answers, std::size_t& next) {
    return answers[std::min(next++, answers.size() - 1)];
  }

  std::size_t FNextAnswer = 0;
  std::size_t FNextCallAnswer = 0;
  int FRequests = 0;
};

} // namespace

int RunStandIn(int argc, char** argv) {
  TServer server;
  int port = 0;
  std::vector<std::string> answers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--log" && i + 1 < argc) {
      server.LogName = argv[++i];
    } else if (a == "--call" && i + 1 < argc) {
      server.CallAnswers.push_back(argv[++i]);
    } else if (a == "--port-file" && i + 1 < argc) {
      GPortFile = argv[++i];
    } else if (a == "--max-seconds" && i + 1 < argc) {
      GDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[++i]));
    } else if (a == "--script" && i + 1 < argc) {
      std::ifstream script(argv[++i]);
      for (std::string line; std::getline(script, line);)
        if (!line.empty()) answers.push_back(line);
    } else {
      answers.push_back(a);
    }
  }
  if (!answers.empty()) server.Answers = answers;
  if (!GPortFile.empty()) {
    // Detached: nothing of the starter's is held open (a test runner waits
    // for the end of its output pipes).
    ::close_range(3, ~0u, 0);
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
  }
  return server.Run(port);
}

} // namespace zvsrv
