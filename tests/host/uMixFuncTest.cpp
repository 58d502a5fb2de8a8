// Tests of the portable part of host/uMixFunc.h: message-box codes, GUID
// creation, list factories, the scrambler key without a registry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/uFunc.h"
#include "host/uMixFunc.h"

namespace zv {
namespace {

// The style is an OR of separate parts, one for each argument, as the combined rows show: icon 3,
// buttons 3 and default 2 give 0x40 | 0x04 | 0x100 = 0x144. Icons 0 and 5 share a value, as do 1
// and 4, while default 1, options 4 and any code out of range add nothing.
TEST(MessageBoxStyle, CodesMapToPlatformStyles) {
  struct {
    int icon, buttons, defaultButton, options;
    std::uint32_t style;
  } cases[] = {
      {0, 0, 0, 0, 0x10},     {1, 0, 0, 0, 0x30},     {2, 0, 0, 0, 0x20},
      {3, 0, 0, 0, 0x40},     {4, 0, 0, 0, 0x30},     {5, 0, 0, 0, 0x10},
      {6, 0, 0, 0, 0x00},     {-1, 0, 0, 0, 0x00},    {9, 1, 0, 0, 0x01},
      {9, 2, 0, 0, 0x05},     {9, 3, 0, 0, 0x04},     {9, 4, 0, 0, 0x03},
      {9, 5, 0, 0, 0x02},     {9, 6, 0, 0, 0x00},     {9, -3, 0, 0, 0x00},
      {9, 0, 1, 0, 0x00},     {9, 0, 2, 0, 0x100},    {9, 0, 3, 0, 0x200},
      {9, 0, 4, 0, 0x300},    {9, 0, 5, 0, 0x00},     {9, 0, 0, 1, 0x4000},
      {9, 0, 0, 2, 0x1000},   {9, 0, 0, 3, 0x5000},   {9, 0, 0, 4, 0x00},
      {3, 3, 2, 0, 0x144},    {0, 4, 3, 3, 0x5213},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZvMessageBoxStyle(c.icon, c.buttons, c.defaultButton, c.options), c.style)
        << c.icon << " " << c.buttons << " " << c.defaultButton << " " << c.options;
}

TEST(MessageBoxStyle, DefaultResultIsTheButtonEnterPresses) {
  struct {
    int buttons, defaultButton, result;
  } cases[] = {
      {0, 0, 1}, {0, 2, 1}, {1, 2, 2}, {2, 1, 4}, {3, 2, 7},
      {4, 3, 2}, {4, 4, 6}, {5, 3, 5}, {5, 2, 4}, {7, 3, 1},
  };
  // A default beyond the buttons of the set, as with set 0 and default 2, or an unknown set such
  // as 7, falls back to result 1.
  for (const auto& c : cases)
    EXPECT_EQ(ZvMessageBoxDefaultResult(c.buttons, c.defaultButton), c.result)
        << c.buttons << " " << c.defaultButton;
}

TEST(CreateGuid, GivesDistinctGuidsThatPackAndUnpack) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    TGUID g = GUID_NULL;
    // A return of 0 means success, with g filled in.
    ASSERT_EQ(ZvCreateGuid(g), 0);
    EXPECT_FALSE(ZvIsNullGUID(g));
    EXPECT_EQ(g.D3 >> 12, 4) << GUIDToString(g); // random-based GUIDs
    const std::string packed = ZvPackGUID(g);
    TGUID back;
    ZvUnPackGUID(packed, back);
    EXPECT_TRUE(ZvCompareGUIDs(back, g));
    seen.insert(packed);
  }
  // All 200 packed texts differ, so no GUID repeated.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ListFactories, StringListIsUnsortedWithDuplicatesAndCaseBlindLookUps) {
  auto list = ZvCreateTStringList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 0);
  list->Add("b");
  list->Add("a");
  list->Add("B");
  list->SetSorted(true); // duplicates stay accepted once sorting is switched on
  list->Add("A");
  EXPECT_EQ(list->Count(), 4);
  // With sorting on, "a" or "A" sits first, and the case-blind look-up matches either one.
  EXPECT_EQ(list->IndexOf("a"), 0);
  // Both temporaries live until the end of the full expression, so different addresses prove two
  // separate lists.
  EXPECT_NE(ZvCreateTStringList().get(), ZvCreateTStringList().get());
}

TEST(ListFactories, EachCallGivesANewEmptyList) {
  EXPECT_EQ(ZvCreateTList()->Count(), 0);
  EXPECT_EQ(ZvCreateTObjectList()->Count(), 0);
  EXPECT_EQ(ZvCreateTInterfaceList()->Count(), 0);
  auto a = ZvCreateTList();
  a->Add(nullptr);
  // Adding to one list leaves the next new one empty, so the factories share no list.
  EXPECT_EQ(ZvCreateTList()->Count(), 0);
}

TEST(ScramblerKeySetting, MissingSettingsKeepTheBuiltInKey) {
  const TZvScramblerKey saved = ZvScramblerKey();
  ZvSetScramblerKey({1, 2, 3});
  // The path names a key that does not exist, and loading falls back to the built-in key rather
  // than keeping the {1, 2, 3} set just before.
  ZvLoadScramblerKey("Software\\ORTEL a.s.\\ZarvikTest\\NoSuchKey");
  const TZvScramblerKey k = ZvScramblerKey();
  EXPECT_EQ(k.StartKey, ZvDefaultScramblerKey.StartKey);
  EXPECT_EQ(k.Multiplier, ZvDefaultScramblerKey.Multiplier);
  EXPECT_EQ(k.Addend, ZvDefaultScramblerKey.Addend);
  // The key is process-wide, so the saved one is put back.
  ZvSetScramblerKey(saved);
}

} // namespace
} // namespace zv
