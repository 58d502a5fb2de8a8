// Portable part of host/uMixFunc.h: message-box style codes, list factories, the scrambler key setting and the start-up step.
#include "host/uMixFunc.h"

#include "host/uFunc.h"
#include "rtl/Exceptions.h"
#include "rtl/Random.h"
#include "rtl/Registry.h"

namespace zv {
namespace {

// Windows message-box style bits.
constexpr std::uint32_t kIconStop = 0x10;
constexpr std::uint32_t kIconQuestion = 0x20;
constexpr std::uint32_t kIconExclamation = 0x30;
constexpr std::uint32_t kIconInformation = 0x40;
constexpr std::uint32_t kHelpButton = 0x4000;
constexpr std::uint32_t kSystemModal = 0x1000;

// Button codes of the results.
constexpr int idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6,
              idNo = 7;

// Style bits of the button group, the result codes in button order, and how many of them are
// shown; entries past count are zero.
struct ButtonSet {
  std::uint32_t style;
  int results[3];
  int count;
};

ButtonSet Buttons(int buttons) {
  switch (buttons) {
  case 1: return {1, {idOK, idCancel}, 2};
  case 2: return {5, {idRetry, idCancel}, 2};
  case 3: return {4, {idYes, idNo}, 2};
  case 4: return {3, {idYes, idNo, idCancel}, 3};
  case 5: return {2, {idAbort, idRetry, idIgnore}, 3};
  // Any unknown code shows OK alone, with no group bits.
  default: return {0, {idOK}, 1};
  }
}

// Reads one 16-bit setting; keeps `value` when it is missing or unusable.
void ReadKeyPart(const TRegistry& reg, std::string_view name, std::uint16_t& value) {
  try {
    if (!reg.ValueExists(name)) return;
    const std::int32_t v = reg.ReadInteger(name);
    // A number outside 0..65535, such as -1 or 70000, leaves the value as it was.
    if (v >= 0 && v <= 0xFFFF) value = static_cast<std::uint16_t>(v);
  } catch (const Exception&) {
    // A value of another type: the built-in one stays.
  }
}

} // namespace

std::uint32_t ZvMessageBoxStyle(int icon, int buttons, int defaultButton, int options) {
  std::uint32_t style = 0;
  switch (icon) {
  case 0: case 5: style |= kIconStop; break;
  case 1: case 4: style |= kIconExclamation; break;
  case 2: style |= kIconQuestion; break;
  case 3: style |= kIconInformation; break;
  default: break;
  }
  style |= Buttons(buttons).style;
  if (defaultButton >= 2 && defaultButton <= 4)
    style |= static_cast<std::uint32_t>(defaultButton - 1) << 8;
  if (options & 1) style |= kHelpButton;
  if (options & 2) style |= kSystemModal;
  return style;
}

int ZvMessageBoxDefaultResult(int buttons, int defaultButton) {
  const ButtonSet set = Buttons(buttons);
  // Example: Yes-No (count 2) with defaultButton 2 gives idNo; with 3 it lies beyond the shown
  // buttons and gives idYes.
  const int index = (defaultButton >= 2 && defaultButton <= set.count) ? defaultButton - 1 : 0;
  return set.results[index];
}

int ZvShowMessage(std::string_view caption, std::string_view text, int icon, bool beep) {
  // Zeros select the OK button alone, the first as default, and no options.
  return ZvMessageBox(caption, text, icon, 0, 0, 0, beep);
}

std::unique_ptr<TStringList> ZvCreateTStringList() {
  auto list = std::make_unique<TStringList>();
  list->SetDuplicates(TDuplicates::Accept);
  return list;
}

std::unique_ptr<TList> ZvCreateTList() { return std::make_unique<TList>(); }

std::unique_ptr<TObjectList> ZvCreateTObjectList() { return std::make_unique<TObjectList>(); }

std::unique_ptr<TInterfaceList> ZvCreateTInterfaceList() {
  return std::make_unique<TInterfaceList>();
}

void ZvLoadScramblerKey(std::string_view keyPath) {
  // Starts from the built-in values, so each part that cannot be read keeps its built-in one.
  TZvScramblerKey key = ZvDefaultScramblerKey;
  try {
    TRegistry reg(TRegAccess::Read);
    reg.SetRootKey(TRootKey::CurrentUser);
    if (reg.OpenKeyReadOnly(keyPath)) {
      ReadKeyPart(reg, "ScramblerStartKey", key.StartKey);
      ReadKeyPart(reg, "ScramblerMultiplier", key.Multiplier);
      ReadKeyPart(reg, "ScramblerAddend", key.Addend);
    }
  } catch (const Exception&) {
    // No usable registry: the built-in key.
  }
  // Always installs the result, so a later call without usable settings returns to the built-in
  // key.
  ZvSetScramblerKey(key);
}

void ZvMixFuncStartup() {
  // The generator is seeded here, before any random identifiers are drawn.
  Randomize();
  ZvLoadScramblerKey();
}

} // namespace zv
