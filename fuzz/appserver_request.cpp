// Fuzz target for the application server's requests: decoding and dispatch
// (tools/appserver/SrvDispatch) on a store in the scratch folder
// (ZV_FUZZ_SCRATCH). The input is handed to one connection first as one
// request, then cut into requests of its own (each a 2-byte little-endian
// length, then the bytes), so that sequences of creations and calls on the
// same objects are reached. Whatever the bytes, the connection must answer
// each request with a well-formed reply and never crash.
// Seeds: fuzz/corpus/appserver_request (storage, lock and server calls).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "SrvDispatch.h"

namespace fs = std::filesystem;

namespace {

// The server's shared part, over a store in the scratch folder.
zvsrv::TSrvShared& Shared() {
  static zvsrv::TMemoryLockTable locks;
  static zvsrv::TSrvShared shared;
  static const bool ready = [] {
    const char* env = std::getenv("ZV_FUZZ_SCRATCH");
    const fs::path root = env && *env ? fs::path(env) : fs::temp_directory_path() / "zv-fuzz-appserver";
    fs::create_directories(root);
    shared.StoreFile = (root / "server.zvdb").string();
    shared.NewStore = [] { return std::make_unique<zvsrv::TSqliteStore>(); };
    shared.Locks = &locks;
    return true;
  }();
  (void)ready;
  return shared;
}

void Answer(zvsrv::TSrvConnection& c, std::string_view request) {
  const std::string reply = c.Handle(request);
  zv::TDOReader r(reply);
  zv::DecodeReplyHead(r); // raises (and so fails the run) on a malformed reply
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  zvsrv::TSrvConnection c(Shared(), "fuzz");
  Answer(c, input);
  std::size_t pos = 0;
  while (pos + 2 <= input.size()) {
    const std::size_t length = static_cast<unsigned char>(input[pos]) | static_cast<unsigned char>(input[pos + 1]) << 8;
    pos += 2;
    const std::string_view request = input.substr(pos, length);
    pos += request.size();
    Answer(c, request);
  }
  return 0;
}
