// Fuzz target for the text readers that take stored or outside texts: packed
// GUIDs, scrambled fields, float texts, GUID texts, search and replace, and
// string-list text. None may crash, read out of bounds or loop; the checks
// below hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/uFunc.h"
#include "rtl/FloatText.h"
#include "rtl/Guid.h"
#include "rtl/StringList.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  TGUID g;
  ZvUnPackGUID(s, g);
  if (s.size() == 26) {
    TGUID back;
    ZvUnPackGUID(ZvPackGUID(g), back);
    if (!ZvCompareGUIDs(g, back)) std::abort();
  } else if (!ZvIsNullGUID(g)) {
    std::abort();
  }

  const std::string plain = ZvDecrypt(s);
  if (plain.size() != (s.empty() ? 0 : s.size() - 1)) std::abort();
  if (ZvDecrypt(ZvEncrypt(s)) != s) std::abort();

  const double x = ZvIBStrToFloat(s);
  if (x == x && ZvFloatToIBStr(ZvIBStrToFloat(ZvFloatToIBStr(x))) != ZvFloatToIBStr(x))
    std::abort();

  TGUID parsed;
  if (TryStringToGUID(s, parsed) && StringToGUID(GUIDToString(parsed)) != parsed) std::abort();

  // The first bytes choose the flags and split the rest into three texts.
  if (size >= 3) {
    const int flags = data[0] & 7;
    const std::size_t a = data[1] % (size - 1);
    const std::string_view rest = s.substr(2);
    const std::size_t cut1 = a < rest.size() ? a : rest.size();
    const std::size_t cut2 = cut1 + (data[2] % 8 < rest.size() - cut1 ? data[2] % 8 : 0);
    ZvSearchReplace(rest.substr(0, cut1), rest.substr(cut1, cut2 - cut1), rest.substr(cut2),
                    flags);
  }

  TStringList list;
  list.SetText(s);
  (void)list.Values("a");
  return 0;
}
