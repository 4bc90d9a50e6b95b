// TXTree: the reading-order hierarchy of a library. Nodes are numbered in the order they are added
// (node 0 means "none", node 1 is the root), so stepping through node numbers walks the tree in the
// order it was built. Each node carries one integer value.
//
// Storage: one array of Capacity + 2 records of six int32 (24 bytes per node):
//   Parent | PrevSibling | NextSibling | FirstChild | LastChild | Value
// Unused slots and the root are all zero.
#pragma once

#include <cstdint>
#include <vector>

namespace quor {

class TXTree {
 public:
  // Storage for Capacity nodes (a Capacity below 1 counts as 1, so growth by doubling works).
  explicit TXTree(int Capacity);

  int Root() const { return 1; }
  int Capacity() const { return Capacity_; }
  int InitialCapacity() const { return InitialCapacity_; }
  // Number of the next node to be added; starts at 2.
  int NodeCount() const { return NodeCount_; }

  // Adds a node with Value as the last child of Parent and returns its number. Doubles the storage
  // when it fills up (std::length_error if that would pass the int32 range). Returns -1 and changes
  // nothing when Parent lies outside 0..Capacity+1.
  int AddChild(int Parent, int Value);

  // The fields of node n; 0 for any n outside 0..Capacity+1, so a bad number from damaged data
  // never reads outside the storage.
  int Parent(int n) const { return Valid(n) ? Nodes_[Slot(n)].Parent : 0; }
  int PrevSibling(int n) const { return Valid(n) ? Nodes_[Slot(n)].PrevSibling : 0; }
  int NextSibling(int n) const { return Valid(n) ? Nodes_[Slot(n)].NextSibling : 0; }
  int FirstChild(int n) const { return Valid(n) ? Nodes_[Slot(n)].FirstChild : 0; }
  int LastChild(int n) const { return Valid(n) ? Nodes_[Slot(n)].LastChild : 0; }
  int Value(int n) const { return Valid(n) ? Nodes_[Slot(n)].Value : 0; }

  // n + 1 while n < Capacity, else -1; test for -1 before using the result as a node number.
  int NextNode(int n) const { return n < Capacity_ ? n + 1 : -1; }
  // n - 1 while n > Root, else -1.
  int PrevNode(int n) const { return n > Root() ? n - 1 : -1; }

 private:
  struct TNode {
    std::int32_t Parent = 0;
    std::int32_t PrevSibling = 0;
    std::int32_t NextSibling = 0;
    std::int32_t FirstChild = 0;
    std::int32_t LastChild = 0;
    std::int32_t Value = 0;
  };
  static_assert(sizeof(TNode) == 24);

  bool Valid(int n) const { return n >= 0 && static_cast<std::size_t>(n) < Nodes_.size(); }
  static std::size_t Slot(int n) { return static_cast<std::size_t>(n); }
  void Grow(int NewCapacity);

  int Capacity_;
  int InitialCapacity_;
  int NodeCount_ = 2;
  std::vector<TNode> Nodes_;
};

}  // namespace quor
