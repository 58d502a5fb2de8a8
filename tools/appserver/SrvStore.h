// The store behind the application server: one interface with exactly the
// methods of the storage library's store (storage/StgStore.h, TStgStore), so
// that another store (a PostgreSQL one with the same public methods) plugs
// in through TStoreOf without touching the dispatcher. Each connection of
// the server has a store object of its own (its own database connection);
// one store object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StgStore.h"

namespace zvsrv {

using zvstg::TStgSlot;

class IStore {
public:
  virtual ~IStore() = default;
  virtual void Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual const std::string& FileName() const = 0;
  virtual bool KeyExists(std::uint8_t root, std::string_view path) = 0;
  virtual bool OpenKey(std::uint8_t root, std::string_view path, bool create) = 0;
  virtual bool ReadValues(std::uint8_t root, std::string_view path, bool create,
                          const std::vector<std::string>& names, std::vector<TStgSlot>& values) = 0;
  virtual bool WriteValues(std::uint8_t root, std::string_view path, bool create,
                           const std::vector<std::string>& names, const std::vector<TStgSlot>& values) = 0;
  virtual bool DeleteValue(std::uint8_t root, std::string_view path, std::string_view name) = 0;
  virtual bool DeleteKey(std::uint8_t root, std::string_view path) = 0;
  virtual std::optional<std::vector<std::string>> KeyNames(std::uint8_t root, std::string_view path) = 0;
  virtual std::optional<std::vector<std::string>> ValueNames(std::uint8_t root, std::string_view path) = 0;
};

// Any class with TStgStore's public methods as an IStore.
template <class Store>
class TStoreOf final : public IStore {
public:
  void Open(const std::string& path) override { F.Open(path); }
  void Close() override { F.Close(); }
  bool IsOpen() const override { return F.IsOpen(); }
  const std::string& FileName() const override { return F.FileName(); }
  bool KeyExists(std::uint8_t root, std::string_view path) override { return F.KeyExists(root, path); }
  bool OpenKey(std::uint8_t root, std::string_view path, bool create) override {
    return F.OpenKey(root, path, create);
  }
  bool ReadValues(std::uint8_t root, std::string_view path, bool create, const std::vector<std::string>& names,
                  std::vector<TStgSlot>& values) override {
    return F.ReadValues(root, path, create, names, values);
  }
  bool WriteValues(std::uint8_t root, std::string_view path, bool create, const std::vector<std::string>& names,
                   const std::vector<TStgSlot>& values) override {
    return F.WriteValues(root, path, create, names, values);
  }
  bool DeleteValue(std::uint8_t root, std::string_view path, std::string_view name) override {
    return F.DeleteValue(root, path, name);
  }
  bool DeleteKey(std::uint8_t root, std::string_view path) override { return F.DeleteKey(root, path); }
  std::optional<std::vector<std::string>> KeyNames(std::uint8_t root, std::string_view path) override {
    return F.KeyNames(root, path);
  }
  std::optional<std::vector<std::string>> ValueNames(std::uint8_t root, std::string_view path) override {
    return F.ValueNames(root, path);
  }

private:
  Store F;
};

// The default store: the SQLite file of the storage library, same format.
using TSqliteStore = TStoreOf<zvstg::TStgStore>;

// Makes a new, closed store object for one connection.
using TStoreFactory = std::function<std::unique_ptr<IStore>()>;

} // namespace zvsrv
