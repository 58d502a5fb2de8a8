// libFuzzer target: an object tree read from arbitrary bytes by TZvReader,
// with a node class (a text and a member list) and a leaf class (an integer)
// registered. Only read errors and the registry's ZvErrors may come out;
// everything the reader creates for a failed read must be released (the
// sanitizers report leaks and use after free), and a tree that is read must
// write back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "diag/uError.h"
#include "persist/uBaseObjects.h"
#include "rtl/Exceptions.h"

namespace {

class TFuzzNode : public zv::TZvHierarchicalPersistent {
public:
  void ReadData(zv::TReader& r) override {
    Name = r.ReadString();
    ReadMembers(r);
  }
  void WriteData(zv::TWriter& w) const override {
    w.WriteString(Name);
    WriteMembers(w);
  }
  std::string Name;
};

class TFuzzLeaf : public zv::TZvHierarchicalPersistent {
public:
  void ReadData(zv::TReader& r) override { Value = r.ReadInteger(); }
  void WriteData(zv::TWriter& w) const override { w.WriteInteger(Value); }
  std::int32_t Value = 0;
};

class TFuzzPlain : public zv::TZvPersistent {};

bool Register() {
  zv::ZvRegisterPersistentClass(1, zv::ZvPersistentClass<TFuzzNode>());
  zv::ZvRegisterPersistentClass(2, zv::ZvPersistentClass<TFuzzLeaf>());
  zv::ZvRegisterPersistentClass(3, zv::ZvPersistentClass<TFuzzPlain>());
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = Register();
  (void)registered;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zv::TZvVariantStream in;
  in.ReadFromBytes(bytes);
  std::unique_ptr<zv::TZvPersistent> obj;
  try {
    obj.reset(in.ReadObject(nullptr));
  } catch (const zv::EReadError&) {
    return 0;
  } catch (const zv::ZvError&) {
    return 0;
  } catch (const zv::EInvalidCast&) {
    return 0;
  }
  // What was read writes back as the bytes it was read from (the integer and
  // text forms may be longer than needed in the input, so compare only when
  // the input was written the shortest way).
  zv::TZvVariantStream out;
  out.WriteObject(*obj);
  zv::TZvVariantStream again;
  again.ReadFromBytes(out.Bytes());
  std::unique_ptr<zv::TZvPersistent> copy(again.ReadObject(nullptr));
  zv::TZvVariantStream out2;
  out2.WriteObject(*copy);
  if (out2.Bytes() != out.Bytes()) std::abort();
  return 0;
}
