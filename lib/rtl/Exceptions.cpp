/*
 * Raises the stream error kinds with their fixed English texts, the file name filling the %s of
 * the create and open texts.
 */
#include "rtl/Exceptions.h"

#include "rtl/Format.h"

namespace zv {

void RaiseReadError() { throw EReadError(std::string(SReadError)); }
void RaiseWriteError() { throw EWriteError(std::string(SWriteError)); }
void RaiseCreateError(std::string_view fileName) {
  throw EFCreateError(Format(SFCreateError, {fileName}));
}
void RaiseOpenError(std::string_view fileName) {
  throw EFOpenError(Format(SFOpenError, {fileName}));
}

} // namespace zv
