// The bucket's variant payload: a placeholder until the runtime's Variant
// lands; every call refuses.
#include "persist/uContainVariant.h"

#include "persist/uContain.h"
#include "rtl/Exceptions.h"

namespace zv {

namespace {
[[noreturn]] void NotYet() { throw EInvalidOperation("Variant values are not available"); }
} // namespace

std::shared_ptr<Variant> iCopyVariant(const Variant*) { NotYet(); }
std::int32_t iVariantToInteger(const Variant&) { NotYet(); }
bool iVariantToBoolean(const Variant&) { NotYet(); }
double iVariantToFloat(const Variant&) { NotYet(); }
std::string iVariantToString(const Variant&) { NotYet(); }
std::u16string iVariantToWide(const Variant&) { NotYet(); }
std::int64_t iVariantToCurrency(const Variant&) { NotYet(); }
void TZvBucket::GetAsVariant(Variant&) const { NotYet(); }

} // namespace zv
