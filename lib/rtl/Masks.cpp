/*
 * Matches a name against a mask by walking both from left to right, keeping the mask position
 * after the last '*' and the name position it was reached at. On a mismatch, the walk goes back
 * there and lets that star take one more character; without a star, the match fails. Bracket sets
 * are read by MatchSet, which reports whether one character falls in the set and where the mask
 * continues after it.
 */
#include "rtl/Masks.h"

#include "rtl/AnsiStrings.h"

namespace zv {

namespace {

// Matches one character against the set that starts at mask[i] == '['; on
// success i is moved behind the closing ']'. Returns false for an unclosed set.
bool MatchSet(std::string_view mask, size_t& i, char c, bool& matched) {
  size_t j = i + 1;
  bool negate = false;
  if (j < mask.size() && mask[j] == '!') {
    negate = true;
    ++j;
  }
  // Both sides are upper-cased and compared as unsigned char, so ranges order characters by byte
  // value.
  const auto uc = static_cast<unsigned char>(AnsiUpperChar(c));
  bool hit = false;
  while (j < mask.size() && mask[j] != ']') {
    const auto lo = static_cast<unsigned char>(AnsiUpperChar(mask[j]));
    // A '-' just before ']' is a listed character: "[a-]" accepts 'a' and '-'.
    if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
      const auto hi = static_cast<unsigned char>(AnsiUpperChar(mask[j + 2]));
      if (uc >= lo && uc <= hi) hit = true;
      j += 3;
    } else {
      if (uc == lo) hit = true;
      ++j;
    }
  }
  if (j >= mask.size()) return false;
  i = j + 1;
  // Equal to hit, or its opposite after '!'.
  matched = hit != negate;
  return true;
}

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0;
  size_t starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = ++m;
      starN = n;
      continue;
    }
    bool ok = false;
    if (m < mask.size()) {
      if (mask[m] == '?') {
        ok = true;
        ++m;
      } else if (mask[m] == '[') {
        size_t i = m;
        bool matched = false;
        // An unclosed set ends the whole match with false, even when an earlier star could still
        // retry.
        if (!MatchSet(mask, i, name[n], matched)) return false;
        if (matched) {
          ok = true;
          m = i;
        }
      } else if (AnsiUpperChar(mask[m]) == AnsiUpperChar(name[n])) {
        ok = true;
        ++m;
      }
    }
    if (ok) {
      ++n;
    } else if (starM != std::string_view::npos) {
      // Example: "*.c" against "a.b.c" first tries the star as empty, fails at 'a', then lets the
      // star grow until ".c" lines up with the tail.
      m = starM;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

} // namespace zv
