// Unqualified class names from the run-time type information.
#include "rtl/ClassRef.h"

#include <cxxabi.h>

#include <cstdlib>

namespace zv {

std::string ZvClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  // Drop namespaces and enclosing classes, but only outside template
  // arguments ("a::B<c::D>" -> "B<c::D>").
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    else if (name[i] == '>') --depth;
    else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

} // namespace zv
