#include "containers/ZZZTree.h"

#include <limits>
#include <stdexcept>

namespace quor {

TXTree::TXTree(int Capacity) : Capacity_(Capacity < 1 ? 1 : Capacity), InitialCapacity_(Capacity) {
  Nodes_.resize(static_cast<std::size_t>(Capacity_) + 2);
}

void TXTree::Grow(int NewCapacity) {
  Capacity_ = NewCapacity;
  Nodes_.resize(static_cast<std::size_t>(Capacity_) + 2);
}

int TXTree::AddChild(int Parent, int Value) {
  if (!Valid(Parent)) return -1;
  // Doubling after every add keeps NodeCount within the storage; check anyway, because a later
  // write outside it would corrupt memory.
  if (!Valid(NodeCount_)) throw std::logic_error("TXTree: node storage exhausted");
  const int New = NodeCount_;
  TNode& Node = Nodes_[Slot(New)];
  Node.Parent = Parent;
  Node.Value = Value;
  const int OldLast = Nodes_[Slot(Parent)].LastChild;
  if (OldLast == 0) {
    Nodes_[Slot(Parent)].FirstChild = New;
  } else {
    // OldLast was written by an earlier AddChild, so it lies inside the storage.
    Nodes_[Slot(OldLast)].NextSibling = New;
    Node.PrevSibling = OldLast;
  }
  Nodes_[Slot(Parent)].LastChild = New;
  ++NodeCount_;
  if (NodeCount_ >= Capacity_) {
    if (Capacity_ > (std::numeric_limits<int>::max() - 2) / 2) {
      throw std::length_error("TXTree: too many nodes");
    }
    Grow(Capacity_ * 2);
  }
  return New;
}

}  // namespace quor
