/*
 * Raises an archive error number as a level-1 ZvError, optionally with one text argument.
 */
#include "streams/ArchiveErrors.h"

#include "diag/uError.h"

namespace zv {

void ZvRaiseArchiveError(std::int32_t number) { throw ZvError(number, 1); }

void ZvRaiseArchiveError(std::int32_t number, std::string_view arg) {
  throw ZvError(number, 1, {arg});
}

} // namespace zv
