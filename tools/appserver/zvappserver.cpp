// zvappserver: a stand-in application server on loopback for the remote
// client's tests and benchmark.
//
//   zvappserver [--port N] [--log FILE] [--script FILE] [ANSWER...]
//
// It listens on 127.0.0.1:N (N = 0 picks a free port) and prints "PORT <n>"
// on its first output line once it accepts connections. Connections are
// served one after the other. Every message is framed: a 4-byte big-endian
// length, then that many bytes. A request whose first 32-bit little-endian
// integer is 1 is a creation request (1, class id, interface id: 36 bytes);
// it is answered by the next answer of the script (the last one repeats).
// Any other request is echoed back unchanged (the proxies' own round trips).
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
// The log file gets one line per event: "connect <n>" for each accepted
// connection and "request <n> <hex bytes>" for each request, its length
// prefix included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool RecvAll(int fd, char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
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
  std::string LogName;

  void Log(const std::string& line) {
    if (LogName.empty()) return;
    std::ofstream log(LogName, std::ios::app);
    log << line << '\n';
  }

  // Answers one creation request; false when the connection is to be closed.
  bool Answer(int fd, std::istringstream& words) {
    std::string verb;
    words >> verb;
    const std::string head = Le(1);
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
      if (request.size() < 4 || request.compare(0, 4, Le(1)) != 0) {
        if (!SendAll(fd, std::string(len, 4) + request)) return;
        continue;
      }
      std::istringstream words(Answers[std::min(FNextAnswer, Answers.size() - 1)]);
      ++FNextAnswer;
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
    std::cout << "PORT " << ntohs(addr.sin_port) << std::endl;
    for (int connection = 1;; ++connection) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      Log("connect " + std::to_string(connection));
      Serve(fd);
      ::close(fd);
    }
  }

private:
  std::size_t FNextAnswer = 0;
  int FRequests = 0;
};

} // namespace

int main(int argc, char** argv) {
  TServer server;
  int port = 0;
  std::vector<std::string> answers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--log" && i + 1 < argc) {
      server.LogName = argv[++i];
    } else if (a == "--script" && i + 1 < argc) {
      std::ifstream script(argv[++i]);
      for (std::string line; std::getline(script, line);)
        if (!line.empty()) answers.push_back(line);
    } else if (a == "--help") {
      std::cout << "zvappserver [--port N] [--log FILE] [--script FILE] [ANSWER...]\n";
      return 0;
    } else {
      answers.push_back(a);
    }
  }
  if (!answers.empty()) server.Answers = answers;
  return server.Run(port);
}
