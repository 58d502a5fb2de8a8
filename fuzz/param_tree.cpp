// libFuzzer target: a parameter tree read from arbitrary bytes with the 21
// parameter classes registered, through the variant stream. Read errors,
// framework errors and variant errors are expected; a crash, a leak, a hang
// or an allocation the input cannot pay for (the fuzzer's memory limit) is a
// find. A tree that was read must save again and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "diag/uError.h"
#include "persist/uParams.h"
#include "rtl/Exceptions.h"

namespace {

std::string Save(const zv::TZvPersistent& obj) {
  zv::TZvVariantStream s;
  s.WriteObject(obj);
  return s.Bytes();
}

std::unique_ptr<zv::TZvPersistent> Load(std::string_view bytes) {
  zv::TZvVariantStream s;
  s.ReadFromBytes(bytes);
  return std::unique_ptr<zv::TZvPersistent>(s.ReadObject(nullptr));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zv::ZvRegisterParameterClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<zv::TZvPersistent> tree;
  try {
    tree = Load(bytes);
  } catch (const zv::Exception&) {
    return 0;
  }
  // What was read writes out again and reads back to the same bytes.
  const std::string once = Save(*tree);
  if (Save(*Load(once)) != once) std::abort();
  return 0;
}
