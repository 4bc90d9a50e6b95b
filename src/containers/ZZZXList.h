// TXList: the general sorted container. Items are stored by value (an int32 offset costs 4 bytes),
// ordered by a comparison the owner supplies, and searched by bisection. The list never owns what
// its items refer to.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quor {

enum class TDuplicates : std::uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// Raised by Add when an equal item is added to a sorted list with dupError.
class EXListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Not synchronised. A list that is only read after it is filled may be searched from several
// threads at once, provided Compare is safe to call concurrently.
template <typename T>
class TXList {
 public:
  // Negative if the first argument sorts before the second, 0 if equal, positive if after. Must be
  // a consistent ordering; Sort throws std::logic_error when it catches an inconsistent one.
  std::function<int(const T&, const T&)> Compare;
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  // Owners that fill the list in an order they know to be sorted may set this directly.
  bool Sorted = false;

  int Count() const { return static_cast<int>(Items_.size()); }
  int Capacity() const { return static_cast<int>(Items_.capacity()); }
  // Reserves room for n items; never drops items.
  void SetCapacity(int n) {
    if (n > 0) Items_.reserve(static_cast<std::size_t>(n));
  }

  // Get, Put and Delete take positions 0..Count-1, Insert 0..Count; others throw std::out_of_range.
  const T& Get(int Index) const {
    CheckIndex(Index, Count());
    return Items_[static_cast<std::size_t>(Index)];
  }
  void Put(int Index, const T& Item) {
    CheckIndex(Index, Count());
    Items_[static_cast<std::size_t>(Index)] = Item;
  }
  void Insert(int Index, const T& Item) {
    CheckIndex(Index, Count() + 1);
    Items_.insert(Items_.begin() + Index, Item);
  }
  void Delete(int Index) {
    CheckIndex(Index, Count());
    Items_.erase(Items_.begin() + Index);
  }
  void Clear() { Items_.clear(); }

  // Position of the first item equal (==) to Item, -1 if none.
  int IndexOf(const T& Item) const {
    for (std::size_t i = 0; i < Items_.size(); ++i) {
      if (Items_[i] == Item) return static_cast<int>(i);
    }
    return -1;
  }

  // Sorted: bisection with Compare. Index is the equal item met (with dupAccept the first of
  // several equal items), or the position where Item would be inserted.
  // Unsorted: Index is the first item equal (==) to Item, or -1; Compare is not used.
  bool Find(const T& Item, int& Index) const {
    if (!Sorted) {
      Index = IndexOf(Item);
      return Index != -1;
    }
    return FindBy([&](const T& Elem) { return Compare(Elem, Item); }, Index);
  }

  // Like Find, for a key that is not itself an item: Cmp(item) returns what Compare(item, key)
  // would. Unsorted, Index is the first item with Cmp(item) == 0, or -1.
  template <class KeyCompare>
  bool FindBy(KeyCompare&& Cmp, int& Index) const {
    if (!Sorted) {
      for (std::size_t i = 0; i < Items_.size(); ++i) {
        if (Cmp(Items_[i]) == 0) {
          Index = static_cast<int>(i);
          return true;
        }
      }
      Index = -1;
      return false;
    }
    bool Found = false;
    int Lo = 0;
    int Hi = Count() - 1;
    while (Lo <= Hi) {
      const int Mid =
          static_cast<int>((static_cast<unsigned>(Lo) + static_cast<unsigned>(Hi)) >> 1);
      const int C = Cmp(Items_[static_cast<std::size_t>(Mid)]);
      if (C < 0) {
        Lo = Mid + 1;
      } else {
        Hi = Mid - 1;
        if (C == 0) {
          Found = true;
          if (Duplicates != TDuplicates::dupAccept) Lo = Mid;
        }
      }
    }
    Index = Lo;
    return Found;
  }

  // Appends (unsorted) or inserts at the sorted position. Returns the position, or -1 when an equal
  // item is ignored (dupIgnore); throws EXListError for dupError and leaves the list unchanged.
  int Add(const T& Item) {
    int Position = Count();
    if (Sorted && Find(Item, Position)) {
      if (Duplicates == TDuplicates::dupIgnore) return -1;
      if (Duplicates == TDuplicates::dupError) throw EXListError("TXList: Duplicate added.");
    }
    Items_.insert(Items_.begin() + Position, Item);
    return Position;
  }

  // Sorts with Compare (not stable) and sets Sorted; does nothing without Compare.
  void Sort() {
    if (!Compare) return;
    if (Count() > 1) QuickSort(0, Count() - 1);
    Sorted = true;
  }

  // The sort's worker on positions L..R (both must lie inside the list).
  void QuickSort(int L, int R) {
    if (L < 0 || R >= Count()) throw std::out_of_range("TXList: sort range outside the list");
    int I = 0;
    do {
      I = L;
      int J = R;
      const T P = Items_[static_cast<std::size_t>(L + (R - L) / 2)];
      do {
        // With a consistent Compare the scans stop at the pivot or at an exchanged item; running
        // off the range means Compare is not an ordering, and continuing would never end.
        while (Compare(Items_[static_cast<std::size_t>(I)], P) < 0) {
          if (++I > R) throw std::logic_error("TXList: inconsistent Compare");
        }
        while (Compare(Items_[static_cast<std::size_t>(J)], P) > 0) {
          if (--J < L) throw std::logic_error("TXList: inconsistent Compare");
        }
        if (I <= J) {
          if (I != J)
            std::swap(Items_[static_cast<std::size_t>(I)], Items_[static_cast<std::size_t>(J)]);
          ++I;
          --J;
        }
      } while (I <= J);
      if (L < J) QuickSort(L, J);
      L = I;
    } while (I < R);
  }

  // Direct access for owners that fill the list in bulk (then set Sorted themselves).
  std::vector<T>& Items() { return Items_; }
  const std::vector<T>& Items() const { return Items_; }

 private:
  static void CheckIndex(int Index, int Limit) {
    if (Index < 0 || Index >= Limit) {
      throw std::out_of_range("TXList: list index out of bounds (" + std::to_string(Index) + ")");
    }
  }

  std::vector<T> Items_;
};

}  // namespace quor
