/*
 * Tests TXTree, a tree held in numbered slots. Node 1 is the root, and AddChild hands out the next
 * number and links the child after its parent's last child. The link accessors use 0 to mean none.
 * The tests pin the numbering and capacity doubling and compare a random tree with plain child
 * lists. They also show that numbers outside the storage read as 0 and cannot gain children.
 */
#include "containers/ZZZTree.h"
#include "tests/support/Seed.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace quor {
namespace {

TEST(XTree, NumbersNodesInOrderAndDoublesCapacity) {
  // NodeCount counts slot 0 and the root, so a new tree reports 2. Capacity doubles when NodeCount
  // reaches it: after node 3 the count is 4 and capacity goes from 4 to 8, and 40 nodes take it
  // through 16 and 32 to 64.
  TXTree Tree(4);
  EXPECT_EQ(Tree.Root(), 1);
  EXPECT_EQ(Tree.NodeCount(), 2);
  EXPECT_EQ(Tree.AddChild(1, 100), 2);
  EXPECT_EQ(Tree.Capacity(), 4);
  EXPECT_EQ(Tree.AddChild(1, 101), 3);
  EXPECT_EQ(Tree.NodeCount(), 4);
  EXPECT_EQ(Tree.Capacity(), 8);
  EXPECT_EQ(Tree.InitialCapacity(), 4);
  for (int Expected = 4; Expected < 40; ++Expected) EXPECT_EQ(Tree.AddChild(2, Expected), Expected);
  EXPECT_EQ(Tree.Capacity(), 64);
  EXPECT_EQ(Tree.Value(39), 39);
}

TEST(XTree, ChildrenAreLinkedAsSiblings) {
  TXTree Tree(4);
  for (int V : {10, 11, 12}) Tree.AddChild(Tree.Root(), V);
  EXPECT_EQ(Tree.FirstChild(1), 2);
  EXPECT_EQ(Tree.LastChild(1), 4);
  struct Row {
    int Node, Parent, Prev, Next, Value;
  };
  // Each row gives node, parent, previous sibling, next sibling and value. The root's three
  // children form the chain 2-3-4, ended by 0 on both sides.
  const Row Rows[] = {{2, 1, 0, 3, 10}, {3, 1, 2, 4, 11}, {4, 1, 3, 0, 12}};
  for (const Row& R : Rows) {
    EXPECT_EQ(Tree.Parent(R.Node), R.Parent) << R.Node;
    EXPECT_EQ(Tree.PrevSibling(R.Node), R.Prev) << R.Node;
    EXPECT_EQ(Tree.NextSibling(R.Node), R.Next) << R.Node;
    EXPECT_EQ(Tree.Value(R.Node), R.Value) << R.Node;
    EXPECT_EQ(Tree.FirstChild(R.Node), 0) << R.Node;
  }
  // The root and unused slots stay zero.
  EXPECT_EQ(Tree.Parent(1), 0);
  EXPECT_EQ(Tree.Value(1), 0);
  EXPECT_EQ(Tree.Value(5), 0);
}

// Random trees against per-node child lists kept beside them.
TEST(XTree, RandomTreeMatchesChildLists) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  TXTree Tree(3);
  // Children and Parents are indexed by node number and start with entries for slot 0 and the
  // root, so Children.size() is always the number the next AddChild must return.
  std::vector<std::vector<int>> Children(2);
  std::vector<int> Parents(2, 0);
  for (int i = 0; i < 2000; ++i) {
    // Parents are drawn only from nodes already present, 1 to size - 1.
    const int Parent = 1 + static_cast<int>(Rng() % (Children.size() - 1));
    const int Node = Tree.AddChild(Parent, i * 7);
    ASSERT_EQ(Node, static_cast<int>(Children.size()));
    Children.emplace_back();
    Parents.push_back(Parent);
    Children[Parent].push_back(Node);
  }
  for (int n = 1; n < static_cast<int>(Children.size()); ++n) {
    const auto& C = Children[n];
    ASSERT_EQ(Tree.FirstChild(n), C.empty() ? 0 : C.front()) << n;
    ASSERT_EQ(Tree.LastChild(n), C.empty() ? 0 : C.back()) << n;
    for (std::size_t k = 0; k < C.size(); ++k) {
      ASSERT_EQ(Tree.Parent(C[k]), n);
      ASSERT_EQ(Tree.PrevSibling(C[k]), k == 0 ? 0 : C[k - 1]);
      ASSERT_EQ(Tree.NextSibling(C[k]), k + 1 == C.size() ? 0 : C[k + 1]);
    }
    if (n >= 2) {
      // Node n was added at step n - 2, so its value is (n - 2) * 7.
      ASSERT_EQ(Tree.Value(n), (n - 2) * 7);
    }
  }
  EXPECT_GT(Tree.Capacity(), Tree.NodeCount());
}

TEST(XTree, NextAndPrevNodeStopAtTheEnds) {
  TXTree Tree(4);
  struct Row {
    int n, Next, Prev;
  };
  // NextNode and PrevNode step over slot numbers, not over nodes in use. With capacity 4 and only
  // the root, NextNode(1) is 2 and nothing from Capacity onward has a next, while PrevNode(1) is
  // -1.
  const Row Rows[] = {{1, 2, -1}, {2, 3, 1}, {3, 4, 2}, {4, -1, 3}, {5, -1, 4}};
  for (const Row& R : Rows) {
    EXPECT_EQ(Tree.NextNode(R.n), R.Next) << R.n;
    EXPECT_EQ(Tree.PrevNode(R.n), R.Prev) << R.n;
  }
}

TEST(XTree, NumbersOutsideTheStorageAreHarmless) {
  TXTree Tree(4);
  Tree.AddChild(1, 5);
  // -1, the slots after Capacity + 1 and the int extremes all read as 0. AddChild refuses them
  // with -1 and adds no node.
  for (int Bad : {-1, 6, 7, 1000, INT_MAX, INT_MIN}) {
    EXPECT_EQ(Tree.Parent(Bad), 0) << Bad;
    EXPECT_EQ(Tree.PrevSibling(Bad), 0) << Bad;
    EXPECT_EQ(Tree.NextSibling(Bad), 0) << Bad;
    EXPECT_EQ(Tree.FirstChild(Bad), 0) << Bad;
    EXPECT_EQ(Tree.LastChild(Bad), 0) << Bad;
    EXPECT_EQ(Tree.Value(Bad), 0) << Bad;
    EXPECT_EQ(Tree.AddChild(Bad, 9), -1) << Bad;
  }
  EXPECT_EQ(Tree.NodeCount(), 3);
  // The last slot (Capacity + 1) is still inside.
  EXPECT_EQ(Tree.AddChild(Tree.Capacity() + 1, 9), 3);
}

TEST(XTree, CapacityBelowOneStillGrows) {
  // Zero, negative and one initial capacities all still let 48 children be added, and
  // InitialCapacity keeps the value given.
  for (int Initial : {0, -5, 1}) {
    TXTree Tree(Initial);
    EXPECT_EQ(Tree.InitialCapacity(), Initial);
    for (int Expected = 2; Expected < 50; ++Expected) {
      ASSERT_EQ(Tree.AddChild(1, Expected), Expected) << Initial;
    }
    EXPECT_EQ(Tree.LastChild(1), 49);
  }
}

}  // namespace
}  // namespace quor
