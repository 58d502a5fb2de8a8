// A whole repository, store to store: every root (0..255), key (also an
// empty one) and value with its kind, for any two stores with TStgStore's
// operations (TStgStore, TPgStore). Used by zvstgcopy to move a site's
// repository between a SQLite file and PostgreSQL, and by its tests, which
// compare two stores by their listings.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "StgStore.h"

namespace zvstg {

// Visits every key of every root, parents before children, siblings in
// folded order: visit(root, path). The root "\" of a root is visited only
// when something is below it or stored on it.
template <class TStore>
void StgWalk(TStore& store, const std::function<void(std::uint8_t, const std::string&)>& visit) {
  std::function<void(std::uint8_t, const std::string&)> walk = [&](std::uint8_t root, const std::string& path) {
    const auto keys = store.KeyNames(root, path);
    if (!keys) return; // deleted meanwhile
    for (const auto& k : *keys) {
      const std::string child = StgJoinPath(path, k);
      visit(root, child);
      walk(root, child);
    }
  };
  for (int root = 0; root < 256; ++root) {
    const auto r = static_cast<std::uint8_t>(root);
    const auto keys = store.KeyNames(r, "\\");
    const auto values = store.ValueNames(r, "\\");
    if ((keys && !keys->empty()) || (values && !values->empty())) visit(r, "\\");
    walk(r, "\\");
  }
}

// One line per key ("3 \A\B") and per value ("3 \A\B | Name = kind value"),
// in walk order; binary values in hex, numbers exact. Two stores with the
// same listing hold the same repository.
template <class TStore>
std::vector<std::string> StgListing(TStore& store) {
  static const char* const kinds[] = {"null", "currency", "binary", "boolean", "datetime", "float", "integer", "string"};
  std::vector<std::string> out;
  StgWalk(store, [&](std::uint8_t root, const std::string& path) {
    const std::string key = std::to_string(root) + " " + path;
    out.push_back(key);
    const auto names = store.ValueNames(root, path);
    if (!names || names->empty()) return;
    std::vector<TStgSlot> values;
    if (!store.ReadValues(root, path, false, *names, values)) return;
    for (std::size_t i = 0; i < names->size(); ++i) {
      if (!values[i]) continue;
      const TStgValue& v = *values[i];
      const auto kind = static_cast<std::size_t>(v.Kind);
      std::string line = key + " | " + (*names)[i] + " = " + (kind < 8 ? kinds[kind] : "?") + " ";
      char buf[40];
      switch (v.Kind) {
      case TStgKind::Float:
      case TStgKind::DateTime:
        std::snprintf(buf, sizeof buf, "%.17g", v.Float);
        line += buf;
        break;
      case TStgKind::Binary:
        for (const unsigned char c : v.Text) {
          std::snprintf(buf, sizeof buf, "%02X", c);
          line += buf;
        }
        break;
      case TStgKind::String: line += v.Text; break;
      case TStgKind::Unknown: break;
      default: line += std::to_string(v.Int); break;
      }
      out.push_back(line);
    }
  });
  return out;
}

// True when no root holds a key or a value.
template <class TStore>
bool StgIsEmpty(TStore& store) {
  for (int root = 0; root < 256; ++root) {
    const auto r = static_cast<std::uint8_t>(root);
    const auto keys = store.KeyNames(r, "\\");
    const auto values = store.ValueNames(r, "\\");
    if ((keys && !keys->empty()) || (values && !values->empty())) return false;
  }
  return true;
}

// Copies every key and value of from into to (which should be empty: a key
// that exists there keeps its own values beside the copied ones). One
// transaction per key; a copy that fails half-way leaves the keys copied so
// far. Returns the number of keys copied.
template <class TFrom, class TTo>
std::size_t StgCopyAll(TFrom& from, TTo& to) {
  std::size_t count = 0;
  StgWalk(from, [&](std::uint8_t root, const std::string& path) {
    ++count;
    const auto names = from.ValueNames(root, path);
    std::vector<TStgSlot> values;
    if (names && !names->empty() && from.ReadValues(root, path, false, *names, values)) {
      to.WriteValues(root, path, true, *names, values);
    } else if (path != "\\") {
      to.OpenKey(root, path, true);
    }
  });
  return count;
}

} // namespace zvstg
