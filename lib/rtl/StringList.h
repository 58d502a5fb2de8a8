// TStringList: an ordered list of 8-bit texts, each with an attached pointer.
//
// Semantics follow the platform's string list:
// - Positions count from 0. A position outside the list raises EListError
//   "List index out of bounds (<index>)"; Insert accepts 0..Count.
// - Comparisons ignore letter case (CP1250 rules of rtl/AnsiStrings.h) unless
//   CaseSensitive is set; IndexOf, Find, IndexOfName and sorting all use it.
//   Order is that of the (upper-cased) code-page bytes, so accented letters
//   sort after Z; it is the same on every build.
// - A Sorted list keeps its items in order: Add inserts at the sorted place,
//   Insert and SetString raise EListError "Operation not allowed on sorted
//   string list", and Duplicates decides what Add does with a text that is
//   already there: Ignore returns the existing position and adds nothing,
//   Accept adds it after the equal ones, Error raises EListError "String list
//   does not allow duplicates". Duplicates matters only for sorted lists.
// - Name=value lines: Names(i) is the text before the first "=" (empty when
//   there is none), Values(name) the text after it of the first line whose
//   name matches; SetValue with an empty value deletes that line.
// - Text joins the items, each followed by CR-LF; SetText splits at CR-LF,
//   CR or LF, and a final line break adds no empty item.
// The attached pointers are not owned: Delete and Clear drop them untouched.
// Not thread-safe; a list is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class TDuplicates { Ignore, Accept, Error };

inline constexpr std::string_view SSortedListError = "Operation not allowed on sorted string list";
inline constexpr std::string_view SDuplicateString = "String list does not allow duplicates";

class TStringList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void SetString(int index, std::string_view s);
  void* Objects(int index) const;
  void SetObject(int index, void* obj);

  int Add(std::string_view s) { return AddObject(s, nullptr); }
  int AddObject(std::string_view s, void* obj);
  void Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }
  void InsertObject(int index, std::string_view s, void* obj);
  void Delete(int index);
  void Clear() { FItems.clear(); }

  int IndexOf(std::string_view s) const;
  int IndexOfObject(const void* obj) const;
  // Sorted lists only (binary search): true when s is there; index is its
  // first position, or the position where it would be inserted.
  bool Find(std::string_view s, int& index) const;
  void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool caseSensitive);

  std::string Names(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);

  std::string Text() const;
  void SetText(std::string_view text);

  // <0, 0, >0 under the list's case rule.
  int CompareStrings(std::string_view a, std::string_view b) const;

private:
  struct Item {
    std::string Text;
    void* Object;
  };
  void CheckIndex(int index, int limit) const;

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::Ignore;
};

} // namespace zv
