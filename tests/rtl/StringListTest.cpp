// Tests of TStringList and the CP1250 letter-case rules it compares with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

namespace zv {
namespace {

// Copies the list into a vector so that whole lists can be compared in one assertion.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]);
  return r;
}

// Adds in the given order; a new list is unsorted.
TStringList ListOf(std::initializer_list<const char*> items) {
  TStringList l;
  for (const char* s : items) l.Add(s);
  return l;
}

TEST(AnsiStrings, FoldsCzechLettersAndLeavesOtherBytes) {
  EXPECT_EQ(AnsiUpperCase("příliš žluťoučký kůň"), "PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ");
  EXPECT_EQ(AnsiLowerCase("ÚDĚL ĽÓŁ"), "úděl ľół");
  // Bytes with no case partner, such as ß, ÷ and ×, pass through, and only z changes.
  EXPECT_EQ(AnsiUpperCase("ß÷×9-z"), "ß÷×9-Z");
  // UpperCase folds only ASCII letters, leaving ž and ť as they are.
  EXPECT_EQ(UpperCase("žluť abc"), "žLUť ABC");
  EXPECT_TRUE(AnsiSameText("Čáp", "čÁP"));
  EXPECT_FALSE(AnsiSameText("ab", "abc"));
  EXPECT_LT(AnsiCompareText("ab", "abc"), 0);
  EXPECT_LT(AnsiCompareStr("B", "a"), 0);
  EXPECT_GT(AnsiCompareStr("\xE8", "a"), 0); // bytes compare unsigned
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList l = ListOf({"a", "b"});
  // Reading at Count and inserting past Count both fail, while Insert at Count itself is allowed,
  // as the next test shows.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"read -1", [&] { (void)l[-1]; }, "List index out of bounds (-1)"},
      {"read Count", [&] { (void)l.Strings(2); }, "List index out of bounds (2)"},
      {"object", [&] { (void)l.Objects(5); }, "List index out of bounds (5)"},
      {"delete", [&] { l.Delete(2); }, "List index out of bounds (2)"},
      {"insert past end", [&] { l.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"names", [&] { (void)l.Names(-7); }, "List index out of bounds (-7)"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // The failed Delete and Insert left the list as it was.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b"}));
}

TEST(StringList, UnsortedKeepsOrderAndLooksUpWithoutCase) {
  TStringList l = ListOf({"Beta", "alfa", "beta"});
  l.Insert(0, "first");
  l.Insert(4, "last");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"first", "Beta", "alfa", "beta", "last"}));
  // IndexOf ignores case by default and returns the first match, Beta at 1.
  EXPECT_EQ(l.IndexOf("BETA"), 1);
  EXPECT_EQ(l.IndexOf("gama"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("beta"), 3);
  EXPECT_EQ(l.IndexOf("BETA"), -1);
  l.Delete(0);
  l.SetString(0, "B");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"B", "alfa", "beta", "last"}));
}

TEST(StringList, SortedListPlacesItemsAndHandlesDuplicates) {
  TStringList l = ListOf({"zena", "Cesta", "auto", "čas"});
  l.SetSorted(true);
  // Letter case is ignored, which puts Cesta between auto and zena, while č sorts after z, in line
  // with the unsigned byte order tested above.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"auto", "Cesta", "zena", "čas"}));
  // b goes between auto and Cesta, so its index is 1.
  EXPECT_EQ(l.Add("b"), 1);

  int index = -1;
  // Find gives the index of a match, or where the text would go: d belongs after Cesta, at 3.
  EXPECT_TRUE(l.Find("CESTA", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(l.Find("d", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(l.IndexOf("ČAS"), 4);

  // Ignore: the existing position, nothing added.
  EXPECT_EQ(l.Add("AUTO"), 0);
  EXPECT_EQ(l.Count(), 5);

  l.SetDuplicates(TDuplicates::Accept);
  int dummy = 0;
  // With Accept, the duplicate and its object go in next to auto, at 1.
  EXPECT_EQ(l.AddObject("Auto", &dummy), 1);
  EXPECT_EQ(l.Objects(1), &dummy);
  EXPECT_EQ(l.Count(), 6);

  // In Error mode a duplicate raises SDuplicateString, and Insert and SetString raise even for x,
  // which is no duplicate.
  l.SetDuplicates(TDuplicates::Error);
  try {
    l.Add("b");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), SDuplicateString);
  }
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  EXPECT_THROW(l.SetString(0, "x"), EListError);
  EXPECT_EQ(l.Count(), 6);
}

TEST(StringList, CaseSensitiveSortOrdersByBytes) {
  TStringList l = ListOf({"b", "B", "a", "A"});
  l.SetCaseSensitive(true);
  l.SetSorted(true);
  // Case-sensitive order follows byte values, so capitals come first.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"A", "B", "a", "b"}));
  l.SetDuplicates(TDuplicates::Error);
  // c is no duplicate, so Error mode adds it after b, at 4.
  EXPECT_EQ(l.Add("c"), 4);
}

TEST(StringList, NameValueLines) {
  TStringList l;
  l.SetText("General=1\r\nuObjects=0\r\nno equals sign\r\nPath=C:\\A=B\r\n");
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Names(0), "General");
  // A line without = has an empty name and no value.
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("general"), "1");
  EXPECT_EQ(l.Values("Path"), "C:\\A=B"); // only the first "=" splits
  EXPECT_EQ(l.Values("no equals sign"), "");
  EXPECT_EQ(l.IndexOfName("missing"), -1);

  // SetValue rewrites the line with the name as given, so the line becomes UOBJECTS=1.
  l.SetValue("UOBJECTS", "1");
  EXPECT_EQ(l[1], "UOBJECTS=1");
  l.SetValue("New", "x");
  EXPECT_EQ(l[4], "New=x");
  // An empty value deletes the line, and for an absent name it adds nothing.
  l.SetValue("General", "");
  EXPECT_EQ(l.IndexOfName("General"), -1);
  EXPECT_EQ(l.Count(), 4);
  l.SetValue("absent", "");
  EXPECT_EQ(l.Count(), 4);

  // In a sorted list, SetValue keeps the order and updates b in place instead of adding it twice.
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetValue("b", "1");
  sorted.SetValue("a", "2");
  sorted.SetValue("b", "3");
  EXPECT_EQ(Items(sorted), (std::vector<std::string>{"a=2", "b=3"}));
}

TEST(StringList, TextSplitsAtEveryLineBreakForm) {
  // CR-LF, a lone CR and a lone LF each end a line; LF then CR counts as two breaks, and a final
  // break adds no empty item.
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
  }
  TStringList l = ListOf({"x", "", "y"});
  // Text ends every item with CR-LF, the last one included, and reading that back gives the same
  // items.
  EXPECT_EQ(l.Text(), "x\r\n\r\ny\r\n");
  TStringList back;
  back.SetText(l.Text());
  EXPECT_EQ(Items(back), Items(l));
}

} // namespace
} // namespace zv
