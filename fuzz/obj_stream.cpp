// libFuzzer target: the object stream's readers on arbitrary bytes: items,
// arrays, variants and objects of a registered test class, with and without
// the object list. The first byte chooses the options, the next eight the
// read operations. Only the stream's own errors may come out; every object
// read is released again (LeakSanitizer checks).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "remote/SuperStream.h"
#include "rtl/Variant.h"

namespace {

// A node that refers to another object: owned without the object list,
// shared (and released through the list) with it.
struct TNode : zv::TObject {
  std::int32_t Value;
  std::string Text;
  zv::TObject* Next;
  bool OwnsNext;
  ~TNode() override {
    if (OwnsNext) delete Next;
  }
};
struct TLeafNode : TNode {};

void Register() {
  static bool done = false;
  if (done) return;
  done = true;
  zv::RegisterStreamClass(zv::StreamClassOf<TNode>("TNode"), 1,
                          [](zv::TObject* o, zv::TObjStream& s, zv::TTransferDirection d,
                             std::int32_t, bool&) {
                            auto* n = static_cast<TNode*>(o);
                            std::int32_t version = 1;
                            n->OwnsNext = s.ObjectList() == nullptr;
                            s.TransferItems({zv::TypedOf(zv::vtInteger),
                                             zv::TypedOf(zv::vtAnsiString),
                                             zv::TypedOf(zv::vtObject)},
                                            {&n->Value, &n->Text, &n->Next}, d, version);
                          });
  zv::RegisterStreamClass(zv::StreamClassOf<TLeafNode, TNode>("TLeafNode"), 2, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  Register();
  const std::uint8_t* ops = data + 1;
  auto* mem = new zv::TMemoryStream(std::string(reinterpret_cast<const char*>(data + 9), size - 9));
  zv::TObjStream s(mem, /*ownsStream=*/true, data[0] & 1 ? zv::ooObjectList : 0);
  std::vector<std::unique_ptr<zv::TObject>> owned;
  for (int i = 0; i < 1000 && s.GetPosition() < s.GetSize(); ++i) {
    try {
      std::int32_t version = 1;
      switch (ops[i % 8] % 6) {
      case 0: {
        std::int32_t n;
        zv::TShortString ss;
        char* p = nullptr;
        std::string a;
        zv::TExtended d;
        std::int64_t c;
        try {
          s.TransferItems({zv::TypedOf(zv::vtInteger), zv::TypedOf(zv::vtString),
                           zv::TypedOf(zv::vtPChar), zv::TypedOf(zv::vtAnsiString),
                           zv::TypedOf(zv::vtExtended), zv::TypedOf(zv::vtCurrency)},
                          {&n, &ss, &p, &a, &d, &c}, zv::tdRead, version);
        } catch (...) {
          delete[] p;
          throw;
        }
        delete[] p;
        break;
      }
      case 1: {
        std::int32_t ints[4];
        std::string strs[3];
        zv::TShortString shorts[2];
        s.TransferArrays({zv::TypedOf(zv::vtInteger), zv::TypedOf(zv::vtAnsiString),
                          zv::TypedOf(zv::vtString)},
                         {ints, strs, shorts}, {4, 3, 2}, zv::tdRead);
        break;
      }
      case 2: {
        zv::Variant v;
        s.ReadVariant(v);
        break;
      }
      case 3:
      case 4: {
        zv::TObject* o = s.ReadObject();
        if (!s.ObjectList()) owned.emplace_back(o);
        break;
      }
      case 5: {
        std::uint8_t block[16];
        s.TransferBlocks({block}, {1 + ops[(i + 1) % 8] % 16}, zv::tdRead);
        break;
      }
      }
    } catch (const zv::Exception&) {
    }
  }
  if (const auto* list = s.ObjectList())
    for (zv::TObject* o : *list) delete o;
  return 0;
}
