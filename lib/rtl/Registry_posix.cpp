// Registry access where there is no registry (the native Linux build).
//
// Every key and value is missing: opens and look-ups report false or empty,
// reading an integer raises "Failed to get data for '%s'" as for a missing
// value, and every write raises "Failed to set data for '%s'".
#include "rtl/Registry.h"

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace zv {

struct TRegistry::Impl {};

TRegistry::TRegistry(TRegAccess access) : FAccess(access) {}
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root) {
  CloseKey();
  FRoot = root;
}

bool TRegistry::OpenKey(std::string_view, bool) { return false; }
bool TRegistry::OpenKeyReadOnly(std::string_view) { return false; }
bool TRegistry::KeyExists(std::string_view) const { return false; }
bool TRegistry::DeleteKey(std::string_view) { return false; }
void TRegistry::CloseKey() { FCurrentPath.clear(); }
bool TRegistry::HasOpenKey() const { return false; }

bool TRegistry::ValueExists(std::string_view) const { return false; }
std::string TRegistry::ReadString(std::string_view) const { return {}; }

void TRegistry::WriteString(std::string_view name, std::string_view) {
  throw ERegistryException(Format(SRegSetDataFailed, {name}));
}

std::int32_t TRegistry::ReadInteger(std::string_view name) const {
  throw ERegistryException(Format(SRegGetDataFailed, {name}));
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t) {
  throw ERegistryException(Format(SRegSetDataFailed, {name}));
}

bool TRegistry::DeleteValue(std::string_view) { return false; }
std::vector<std::string> TRegistry::GetValueNames() const { return {}; }
std::vector<std::string> TRegistry::GetKeyNames() const { return {}; }

} // namespace zv
