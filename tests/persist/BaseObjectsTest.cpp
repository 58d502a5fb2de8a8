// Tests of the class registry, persistent objects, member lists and the
// object reader and writer.
#include <gtest/gtest.h>

#include <functional>

#include "diag/uError.h"
#include "persist/PersistTestClasses.h"
#include "persist/uBaseObjects.h"
#include "rtl/Variant.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::Hex;
using test::LiveObjects;
using test::PersistLog;
using test::TLeaf;
using test::TNode;
using test::ToHex;

int ZvErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZvError& e) {
    return e.ErrorNumber();
  }
  return 0;
}

std::string Save(const TZvPersistent& obj) {
  TZvVariantStream s;
  s.WriteObject(obj);
  return s.Bytes();
}

std::unique_ptr<TZvPersistent> Load(std::string_view bytes) {
  TZvVariantStream s;
  s.ReadFromBytes(bytes);
  return std::unique_ptr<TZvPersistent>(s.ReadObject(nullptr));
}

// root -> (A -> (A1, A2), B)
std::unique_ptr<TNode> MakeTree() {
  auto root = std::make_unique<TNode>("root");
  auto* a = new TNode("A");
  root->Add(a);
  a->Add(new TNode("A1"));
  a->Add(new TNode("A2"));
  root->Add(new TNode("B"));
  return root;
}

class PersistTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::RegisterTestClasses();
    PersistLog().clear();
    FLiveBefore = LiveObjects();
  }
  void TearDown() override { EXPECT_EQ(LiveObjects(), FLiveBefore) << "objects leaked or lost"; }

  int FLiveBefore = 0;
};

TEST_F(PersistTest, RegistryFindsFirstPairByIdAndByExactClass) {
  EXPECT_TRUE(GetPersistentClass(test::kNodeId) == ZvPersistentClass<TNode>());
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<test::TOtherNode>()), test::kOtherId);
  // Later duplicates never win.
  ZvRegisterPersistentClass(test::kNodeId, ZvPersistentClass<test::TOtherNode>());
  ZvRegisterPersistentClass(9999, ZvPersistentClass<TNode>());
  EXPECT_TRUE(GetPersistentClass(test::kNodeId) == ZvPersistentClass<TNode>());
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<TNode>()), test::kNodeId);
  // Exact class only: an unregistered descendant has no id.
  EXPECT_EQ(ZvErrorOf([] { GetPersistentID(ZvPersistentClass<test::TDerivedNode>()); }), 1750);
  EXPECT_EQ(ZvErrorOf([] { GetPersistentClass(8); }), 1750);
  EXPECT_EQ(ZvPersistentClass<TNode>().ClassName(), "TNode");
}

TEST_F(PersistTest, ClassIdsTakeTheShortestIntegerForm) {
  TLeaf leaf;
  leaf.Value = 5;
  EXPECT_EQ(ToHex(Save(leaf)), "02 64 02 05");
  TNode n("r");
  EXPECT_EQ(ToHex(Save(n)), "03 29 23 06 01 72 02 00"); // empty member list: 02 00
  test::TOtherNode o;
  EXPECT_EQ(ToHex(Save(o)).substr(0, 14), "04 A0 86 01 00");
}

TEST_F(PersistTest, TreeReadsBackInOrderWithLoadedDepthFirst) {
  const std::string bytes = Save(*MakeTree());
  PersistLog().clear();
  auto obj = Load(bytes);
  auto* root = dynamic_cast<TNode*>(obj.get());
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetMemberCount(), 2);
  TNode* a = root->Member(0);
  EXPECT_EQ(a->Name, "A");
  EXPECT_EQ(a->Parent(), root);
  ASSERT_EQ(a->GetMemberCount(), 2);
  EXPECT_EQ(a->Member(0)->Name, "A1");
  EXPECT_EQ(a->Member(1)->Name, "A2");
  EXPECT_EQ(root->Member(1)->Name, "B");
  std::vector<std::string> loaded;
  for (const auto& e : PersistLog())
    if (e.rfind("loaded ", 0) == 0) loaded.push_back(e.substr(7));
  EXPECT_EQ(loaded, (std::vector<std::string>{"root", "A", "A1", "A2", "B"}));
  EXPECT_FALSE(root->Loading());
  EXPECT_FALSE(a->Member(1)->Loading());
  EXPECT_EQ(Save(*root), bytes);
}

TEST_F(PersistTest, ReadingIntoAnObjectDestroysItsOldMembersFirst) {
  const std::string bytes = Save(*MakeTree());
  TNode target("target");
  target.Add(new TNode("old1"));
  target.Add(new TNode("old2"));
  PersistLog().clear();
  TZvVariantStream s;
  s.ReadFromBytes(bytes);
  EXPECT_EQ(s.ReadObject(&target), &target);
  ASSERT_GE(PersistLog().size(), 3u);
  EXPECT_EQ(PersistLog()[0], "del old2");
  EXPECT_EQ(PersistLog()[1], "del old1");
  EXPECT_EQ(PersistLog()[2], "new");
  EXPECT_EQ(target.Name, "root");
  EXPECT_EQ(target.GetMemberCount(), 2);
}

TEST_F(PersistTest, ClassErrors) {
  const std::string nodeBytes = Save(TNode("n"));
  // Reading into an object of another class, descendants included.
  test::TOtherNode other;
  TZvVariantStream s;
  s.ReadFromBytes(nodeBytes);
  EXPECT_EQ(ZvErrorOf([&] { s.ReadObject(&other); }), 1751);
  test::TDerivedNode derived;
  s.SetPosition(0);
  EXPECT_EQ(ZvErrorOf([&] { s.ReadObject(&derived); }), 1751);
  // An id nobody registered.
  EXPECT_EQ(ZvErrorOf([] { Load(Hex("02 08")); }), 1750);
  // Writing an unregistered class writes nothing.
  TZvVariantStream out;
  EXPECT_EQ(ZvErrorOf([&] { out.WriteObject(derived); }), 1750);
  EXPECT_EQ(out.GetSize(), 0);
  // A member of an unregistered class fails the whole write.
  TNode parent("p");
  parent.Add(new test::TDerivedNode);
  EXPECT_EQ(ZvErrorOf([&] { Save(parent); }), 1750);
  // Assign is not supported by the base.
  TLeaf leaf;
  EXPECT_EQ(ZvErrorOf([&] { leaf.Assign(leaf); }), 1752);
}

TEST_F(PersistTest, EveryTruncatedPrefixFailsAndReleasesWhatItCreated) {
  auto tree = MakeTree();
  tree->Member(1)->Add(new TNode(std::string(300, 'x'))); // a tag 12 text too
  const std::string bytes = Save(*tree);
  tree.reset();
  const int live = LiveObjects();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(Load(bytes.substr(0, n)), EReadError);
    EXPECT_EQ(LiveObjects(), live);
    TNode given("given");
    TZvVariantStream s;
    s.ReadFromBytes(bytes.substr(0, n));
    EXPECT_THROW(s.ReadObject(&given), EReadError);
  }
}

TEST_F(PersistTest, FailedReadsOfOtherKindsReleaseEverything) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string node = "03 29 23";
  const Case cases[] = {
      // root with one member whose class id is unknown
      {"unknown member class", Hex(node + " 06 01 72 02 01 02 08")},
      // a member that cannot live in a member list
      {"leaf as member", Hex(node + " 06 01 72 02 01 02 64 02 05")},
      // a member whose name has the wrong tag
      {"wrong tag", Hex(node + " 06 01 72 02 02" + node + " 06 01 61 02 00" + node + " 02 05")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ANY_THROW(Load(c.bytes));
    EXPECT_EQ(LiveObjects(), FLiveBefore);
  }
}

TEST_F(PersistTest, NestingDepthIsBoundedBeforeTheStackIs) {
  auto nested = [](int depth) {
    std::string b;
    for (int i = 1; i < depth; ++i) b += Hex("03 29 23 06 00 02 01");
    return b + Hex("03 29 23 06 00 02 00");
  };
  EXPECT_NE(Load(nested(kMaxObjectDepth)), nullptr);
  try {
    Load(nested(kMaxObjectDepth + 1));
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), SObjectTooDeep);
  }
}

TEST_F(PersistTest, VariantFormRoundTripAndItsRefusals) {
  auto tree = MakeTree();
  const std::string bytes = Save(*tree);
  // Saving into a byte array resizes that array in place.
  Variant v = Variant::ByteArray(std::vector<std::uint8_t>(100, 0xEE));
  tree->SaveToVariant(v);
  ASSERT_TRUE(v.IsByteArray());
  EXPECT_EQ(v.LowBound(), 0);
  EXPECT_EQ(std::string(v.Bytes().begin(), v.Bytes().end()), bytes);
  // Anything else is replaced by a new byte array.
  Variant other = Variant::VariantArray(0, 3);
  tree->SaveToVariant(other);
  EXPECT_TRUE(other == v);

  TNode target("target");
  target.Add(new TNode("keep"));
  target.LoadFromVariant(v);
  EXPECT_EQ(target.Name, "root");
  EXPECT_EQ(target.GetMemberCount(), 2);
  EXPECT_FALSE(target.Loading());

  // Empty, null, non-array and empty array leave the object as it is.
  const Variant unchanged[] = {Variant(), Variant::Null(), Variant(std::int32_t{5}),
                               Variant("text"), Variant::ByteArray({})};
  for (const Variant& u : unchanged) {
    target.LoadFromVariant(u);
    EXPECT_EQ(target.Name, "root");
    EXPECT_EQ(target.GetMemberCount(), 2);
  }
  // Other arrays are refused before they are read.
  EXPECT_THROW(target.LoadFromVariant(Variant::VariantArray(0, 4)), EVariantError);
  EXPECT_THROW(target.LoadFromVariant(Variant::ByteArray({0x03, 0x29, 0x23}, 1)), EVariantError);
  EXPECT_EQ(target.GetMemberCount(), 2);
  // Bytes of another class.
  TLeaf leaf;
  EXPECT_EQ(ZvErrorOf([&] { leaf.LoadFromVariant(v); }), 1751);
  // An object with no bytes at all does not exist; an empty stream gives
  // the empty variant.
  TZvVariantStream empty;
  Variant out = Variant(std::int32_t{1});
  empty.WriteToVariant(out);
  EXPECT_TRUE(out.IsEmpty());
}

TEST_F(PersistTest, AFailingLoadedReleasesTheCreatedTree) {
  auto tree = MakeTree();
  tree->Member(0)->Member(1)->Name = "fail";
  const std::string bytes = Save(*tree);
  tree.reset();
  PersistLog().clear();
  EXPECT_THROW(Load(bytes), EInvalidOperation);
  // Loaded ran for the prefix up to the failing object only.
  std::vector<std::string> loaded;
  for (const auto& e : PersistLog())
    if (e.rfind("loaded ", 0) == 0) loaded.push_back(e.substr(7));
  EXPECT_EQ(loaded, (std::vector<std::string>{"root", "A", "A1", "fail"}));
}

TEST_F(PersistTest, MemberListsNeedTheObjectReaderAndWriter) {
  TMemoryStream m;
  TNode n("n");
  {
    TWriter w(m, 64);
    EXPECT_THROW(n.WriteData(w), EInvalidCast);
  }
  m.SetSize(0);
  {
    TZvWriter w(m, 64);
    n.WriteData(w);
  }
  m.SetPosition(0);
  TReader r(m, 64);
  EXPECT_THROW(n.ReadData(r), EInvalidCast);
  TMemoryStream m2(Hex("03 29 23 06 00 02 00"));
  TZvReader zr(m2, 64);
  EXPECT_THROW(zr.ReadObject(nullptr), EInvalidOperation); // outside ReadRootObject
  EXPECT_EQ(zr.LoadedList(), nullptr);
}

TEST_F(PersistTest, AddMovesMembersBetweenParentsAndToTheEnd) {
  TNode p("p"), q("q");
  auto* a = new TNode("a");
  auto* b = new TNode("b");
  p.Add(a);
  p.Add(b);
  q.Add(a);
  EXPECT_EQ(p.GetMemberCount(), 1);
  EXPECT_EQ(q.GetMemberCount(), 1);
  EXPECT_EQ(a->Parent(), &q);
  q.Add(new TNode("c"));
  q.Add(a); // already here: moves to the end
  EXPECT_EQ(q.Member(0)->Name, "c");
  EXPECT_EQ(q.Member(1), a);
  EXPECT_EQ(q.GetMemberCount(), 2);
  // A tree cannot own itself.
  EXPECT_THROW(a->Add(&q), EInvalidOperation);
  EXPECT_THROW(q.Add(&q), EInvalidOperation);
  EXPECT_THROW(q.Add(static_cast<TZvHierarchicalPersistent*>(nullptr)), EInvalidOperation);
  EXPECT_EQ(q.GetMemberCount(), 2);
}

TEST_F(PersistTest, MemberAccessRemoveDeleteAndDestructionOrder) {
  auto p = std::make_unique<TNode>("p");
  EXPECT_EQ(p->GetMember(0), nullptr);
  p->Delete(0); // no list yet: nothing
  for (const char* n : {"m0", "m1", "m2"}) p->Add(new TNode(n));
  EXPECT_EQ(p->GetMember(-1), nullptr);
  EXPECT_EQ(p->GetMember(3), nullptr);
  p->Delete(3);
  EXPECT_EQ(p->GetMemberCount(), 3);
  // Remove hands the member back; removing a stranger changes nothing.
  std::unique_ptr<TNode> m1(p->Member(1));
  p->Remove(m1.get());
  EXPECT_EQ(m1->Parent(), nullptr);
  TNode other("o");
  other.Add(new TNode("x"));
  p->Remove(other.Member(0));
  EXPECT_EQ(other.Member(0)->Parent(), &other);
  // Destroying a member takes it out of its parent's list.
  p->Add(m1.release());
  delete p->Member(0);
  EXPECT_EQ(p->GetMemberCount(), 2);
  EXPECT_EQ(p->Member(0)->Name, "m2");
  p->Member(0)->Add(new TNode("m2a"));
  PersistLog().clear();
  p.reset();
  EXPECT_EQ(PersistLog(), (std::vector<std::string>{"del p", "del m1", "del m2", "del m2a"}));
}

TEST_F(PersistTest, ClearRunsClearDataThenClearMembers) {
  class TCounting : public TNode {
  public:
    void ClearData() override { Name = "cleared:" + std::to_string(GetMemberCount()); }
  };
  TCounting c;
  c.Add(new TNode("a"));
  c.Clear();
  EXPECT_EQ(c.Name, "cleared:1");
  EXPECT_EQ(c.GetMemberCount(), 0);
}

} // namespace
} // namespace zv
