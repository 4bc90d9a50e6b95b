#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// One named character reference: the name as written between "&" and ";" and its code point.
struct THTMLEntityData {
  std::string Name;  // case-sensitive ("auml" and "Auml" differ)
  int Code = 0;
};

// The named character references the server resolves, sorted by name (byte-wise, case-sensitive)
// and searched by bisection. Immutable after construction, so concurrent lookups need no lock.
class THTMLEntities {
 public:
  THTMLEntities();

  // Code point of Name, or -1 when the table does not hold it.
  int Find(std::string_view Name) const;

  std::size_t Count() const { return Items.size(); }
  const THTMLEntityData& operator[](std::size_t Index) const { return Items[Index]; }

 private:
  std::vector<THTMLEntityData> Items;
};

// The process-wide table, built on first use (thread-safe) and read-only afterwards.
const THTMLEntities& HTMLEntities();

// Resolves a reference name without "&" and ";": "#" + decimal digits or "#x"/"#X" + hex digits
// give their value (no range check; text that is not a non-negative 32-bit number gives -1), any
// other name its table entry, or -1. An empty name gives -1.
int LookupEntity(std::string_view Name);

}  // namespace quor
