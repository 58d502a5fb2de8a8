// TStringList of rtl/StringList.h.
#include "rtl/StringList.h"

#include <algorithm>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace zv {

// limit is Count for existing items and Count+1 for insertion, so InsertObject may append at
// Count.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw EListError(Format(SListIndexError, {index}));
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index, Count());
  return FItems[index].Text;
}

void TStringList::SetString(int index, std::string_view s) {
  // A new text could break the sorted order, so it is refused even before the index is checked.
  if (FSorted) throw EListError(std::string(SSortedListError));
  CheckIndex(index, Count());
  FItems[index].Text = s;
}

void* TStringList::Objects(int index) const {
  CheckIndex(index, Count());
  return FItems[index].Object;
}

void TStringList::SetObject(int index, void* obj) {
  CheckIndex(index, Count());
  FItems[index].Object = obj;
}

int TStringList::AddObject(std::string_view s, void* obj) {
  // An unsorted list appends at the end; Duplicates is not consulted.
  int index = Count();
  if (FSorted) {
    // Find gives the sorted place. With Accept the index then moves past the equal texts: adding b
    // to [a, b, b, c] gives Find 1, and the insertion lands at 3.
    if (Find(s, index)) {
      if (FDuplicates == TDuplicates::Ignore) return index;
      if (FDuplicates == TDuplicates::Error) throw EListError(std::string(SDuplicateString));
      while (index < Count() && CompareStrings(FItems[index].Text, s) == 0) ++index;
    }
  }
  FItems.insert(FItems.begin() + index, Item{std::string(s), obj});
  return index;
}

void TStringList::InsertObject(int index, std::string_view s, void* obj) {
  if (FSorted) throw EListError(std::string(SSortedListError));
  CheckIndex(index, Count() + 1);
  FItems.insert(FItems.begin() + index, Item{std::string(s), obj});
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  FItems.erase(FItems.begin() + index);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::IndexOf(std::string_view s) const {
  // Sorted lists use binary search; others scan in order and return the first match.
  if (FSorted) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[i].Text, s) == 0) return i;
  return -1;
}

// Compares pointer values only, never the data they point to.
int TStringList::IndexOfObject(const void* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].Object == obj) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  // lower_bound gives the first item not less than s, so among duplicates index is the first of
  // them; this holds only while the items are in the list's order.
  auto it = std::lower_bound(FItems.begin(), FItems.end(), s,
                             [this](const Item& item, std::string_view key) {
                               return CompareStrings(item.Text, key) < 0;
                             });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && CompareStrings(it->Text, s) == 0;
}

void TStringList::Sort() {
  // stable_sort keeps texts that compare equal, such as "a" and "A" when case is ignored, in their
  // current order.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.Text, b.Text) < 0;
  });
}

void TStringList::SetSorted(bool sorted) {
  // Only turning Sorted on sorts; turning it off keeps the current order.
  if (sorted && !FSorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  FCaseSensitive = caseSensitive;
  // A new case rule can change the order, so a sorted list is sorted again.
  if (FSorted) Sort();
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[i].Text;
    const std::size_t eq = s.find('=');
    // Lines without "=" never match, not even an empty name.
    if (eq != std::string::npos && CompareStrings(std::string_view(s).substr(0, eq), name) == 0)
      return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& s = FItems[i].Text;
  // The text after the first "=": for name "a", the line "a=b=c" gives "b=c".
  return s.substr(s.find('=') + 1);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line(name);
  line += '=';
  line += value;
  // An unsorted list replaces the line where it is. A sorted list deletes it and adds it again,
  // keeping its object, since the new text may belong elsewhere; a name not found is added as a
  // new line with no object.
  if (i >= 0 && !FSorted) {
    FItems[i].Text = std::move(line);
  } else {
    void* obj = nullptr;
    if (i >= 0) {
      obj = FItems[i].Object;
      Delete(i);
    }
    AddObject(line, obj);
  }
}

std::string TStringList::Text() const {
  std::string r;
  for (const Item& item : FItems) {
    r += item.Text;
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  std::size_t p = 0;
  while (p < text.size()) {
    // Each line ends at the first CR or LF, after which one CR and then one LF are skipped:
    // "a\r\nb" gives two items, but "a\n\rb" gives three (a, an empty line, b).
    std::size_t end = text.find_first_of("\r\n", p);
    if (end == std::string_view::npos) end = text.size();
    Add(text.substr(p, end - p));
    p = end;
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
}

} // namespace zv
