// Persistent classes for the tests of lib/persist: a named node with members,
// a leaf without members, and classes that are the wrong kind on purpose.
// Every construction, destruction and Loaded call is logged, so a test can
// see the order and that nothing created by a failed read stays alive.
#pragma once

#include <string>
#include <vector>

#include "persist/uBaseObjects.h"

namespace zv::test {

// The shared event log ("new A", "del A", "loaded A") and the live count.
inline std::vector<std::string>& PersistLog() {
  static std::vector<std::string> log;
  return log;
}
inline int& LiveObjects() {
  static int live = 0;
  return live;
}

// Stored data: the name as a text value, then the member list. A node named
// "fail" raises from Loaded.
class TNode : public TZvHierarchicalPersistent {
public:
  TNode() {
    ++LiveObjects();
    PersistLog().push_back("new");
  }
  explicit TNode(std::string name) : Name(std::move(name)) {
    ++LiveObjects();
    PersistLog().push_back("new " + Name);
  }
  ~TNode() override {
    --LiveObjects();
    PersistLog().push_back("del " + Name);
  }
  void ReadData(TReader& reader) override {
    Name = reader.ReadString();
    ReadMembers(reader);
  }
  void WriteData(TWriter& writer) const override {
    writer.WriteString(Name);
    WriteMembers(writer);
  }
  void Loaded() override {
    TZvHierarchicalPersistent::Loaded();
    PersistLog().push_back("loaded " + Name);
    if (Name == "fail") throw EInvalidOperation("Loaded failed");
  }
  TNode* Member(int i) const { return static_cast<TNode*>(GetMember(i)); }

  std::string Name;
};

// A node class that is never registered.
class TDerivedNode : public TNode {};
// Another registered node class, for the class mismatch.
class TOtherNode : public TNode {};

// A persistent object without members: one integer.
class TLeaf : public TZvPersistent {
public:
  TLeaf() { ++LiveObjects(); }
  ~TLeaf() override { --LiveObjects(); }
  void ReadData(TReader& reader) override { Value = reader.ReadInteger(); }
  void WriteData(TWriter& writer) const override { writer.WriteInteger(Value); }
  std::int32_t Value = 0;
};

inline constexpr std::int32_t kNodeId = 9001;     // 03 29 23
inline constexpr std::int32_t kLeafId = 100;      // 02 64
inline constexpr std::int32_t kOtherId = 100000;  // 04 A0 86 01 00

// Registers the test classes once per process (the registry is process-wide
// and the framework's own classes may share it).
inline void RegisterTestClasses() {
  static const bool done = [] {
    ZvRegisterPersistentClass(kNodeId, ZvPersistentClass<TNode>());
    ZvRegisterPersistentClass(kLeafId, ZvPersistentClass<TLeaf>());
    ZvRegisterPersistentClass(kOtherId, ZvPersistentClass<TOtherNode>());
    return true;
  }();
  (void)done;
}

} // namespace zv::test
