// libFuzzer target: a parameter list loaded from a variant with
// TZvPersistent::LoadFromVariant, the way descriptors and the storage hand
// stored values to the parameters. The first byte chooses the variant's
// form (a byte array with lower bound 0 as stored, another lower bound, a
// variant array of the bytes, a string); the rest are the bytes. Read,
// framework and variant errors are expected; a crash, a leak, a hang or an
// allocation out of proportion to the input (the RSS limit) is a find. A
// list that loaded saves and loads back to the same variant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diag/uError.h"
#include "persist/uParams.h"
#include "rtl/Exceptions.h"
#include "rtl/Variant.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zv::ZvRegisterParameterClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  zv::Variant v;
  switch (data[0] % 4) {
  case 0: v = zv::Variant::ByteArray(std::move(bytes)); break;
  case 1: v = zv::Variant::ByteArray(std::move(bytes), 1); break;
  case 2: {
    std::vector<zv::Variant> items;
    for (std::uint8_t b : bytes) items.emplace_back(b);
    v = zv::Variant::VariantArray(std::move(items));
    break;
  }
  default: v = zv::Variant(std::string(bytes.begin(), bytes.end())); break;
  }
  zv::TZvParameters list;
  try {
    list.LoadFromVariant(v);
  } catch (const zv::Exception&) {
    return 0;
  }
  zv::Variant saved;
  list.SaveToVariant(saved);
  zv::TZvParameters again;
  again.LoadFromVariant(saved);
  zv::Variant twice;
  again.SaveToVariant(twice);
  if (!(twice == saved)) std::abort();
  return 0;
}
