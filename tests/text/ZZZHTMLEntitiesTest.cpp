/*
 * Checks that LookupEntity resolves named references, matched by exact case, and decimal or
 * hexadecimal numeric references that fit in an int, and returns -1 for anything else. It also
 * checks that the HTMLEntities table is sorted, agrees with its own Find, and is one shared object
 * that several threads can read at once.
 */
#include "text/ZZZHTMLEntities.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quor {
namespace {

// One reference as it stands between '&' and ';', with the code it should resolve to, or -1 when
// it must not resolve.
struct TLookupCase {
  const char* Name;
  int Code;
};

// The numeric rows mark the int boundary: "#2147483647" resolves, and one more, "#2147483648",
// gives -1, as does "#x80000000". Signs, blanks and trailing non-digits are rejected, while
// leading zeros are accepted.
constexpr TLookupCase LookupCases[] = {
    // Named, one from each set and the ends of the sorted order.
    {"amp", 38},
    {"quot", 34},
    {"lt", 60},
    {"gt", 62},
    {"nbsp", 160},
    {"iexcl", 161},
    {"yuml", 255},
    {"Auml", 196},
    {"auml", 228},
    {"szlig", 223},
    {"euro", 8364},
    {"hellip", 8230},
    {"rsaquo", 8250},
    {"lsaquo", 8249},
    {"and", 8743},
    {"or", 8744},
    {"Alpha", 913},
    {"omega", 969},
    {"thetasym", 977},
    {"upsih", 978},
    {"piv", 982},
    {"rArr", 8658},
    {"harr", 8596},
    {"prime", 8242},
    {"loz", 9674},
    {"diams", 9830},
    {"ensp", 8194},
    {"zwnj", 8204},
    {"AElig", 198},
    {"zeta", 950},
    // Not resolved: wrong case, not in the table, or left out on purpose.
    {"AMP", -1},
    {"AUML", -1},
    {"apos", -1},
    {"fnof", -1},
    {"Prime", -1},
    {"OElig", -1},
    {"oelig", -1},
    {"Scaron", -1},
    {"scaron", -1},
    {"Yuml", -1},
    {"circ", -1},
    {"tilde", -1},
    {"bogus", -1},
    {"", -1},
    {"ampx", -1},
    {"am", -1},
    // Numeric.
    {"#65", 65},
    {"#228", 228},
    {"#0065", 65},
    {"#x41", 65},
    {"#X41", 65},
    {"#x161", 353},
    {"#xabCD", 0xABCD},
    {"#x1F600", 128512},
    {"#2147483647", 2147483647},
    {"#0", 0},
    {"#", -1},
    {"#x", -1},
    {"#X", -1},
    {"#12a", -1},
    {"#x12g", -1},
    {"#-5", -1},
    {"#+5", -1},
    {"#x-5", -1},
    {"# 5", -1},
    {"#2147483648", -1},
    {"#x80000000", -1},
    {"#99999999999", -1},
};

TEST(LookupEntity, NamedAndNumericReferences) {
  for (const TLookupCase& c : LookupCases) EXPECT_EQ(LookupEntity(c.Name), c.Code) << c.Name;
}

TEST(HTMLEntities, TableIsSortedAndEveryEntryIsFound) {
  const THTMLEntities& Table = HTMLEntities();
  ASSERT_EQ(Table.Count(), 243u);
  for (std::size_t i = 0; i < Table.Count(); ++i) {
    if (i > 0) {
      // Strictly ascending names, so the table also holds no duplicate name.
      EXPECT_LT(Table[i - 1].Name, Table[i].Name) << "at " << i;
    }
    EXPECT_EQ(Table.Find(Table[i].Name), Table[i].Code) << Table[i].Name;
    EXPECT_GT(Table[i].Code, 0);
    // Every code is positive and fits in 16 bits.
    EXPECT_LE(Table[i].Code, 0xFFFF);
  }
  // A second call returns the same object, not a fresh table.
  EXPECT_EQ(&HTMLEntities(), &Table);
}

TEST(HTMLEntities, ConcurrentLookupsAgree) {
  std::vector<int> Failures(4, 0);
  std::vector<std::thread> Threads;
  for (std::size_t t = 0; t < Failures.size(); ++t) {
    // Each thread counts into its own slot of Failures, so no counter is shared between threads.
    Threads.emplace_back([t, &Failures] {
      for (int Round = 0; Round < 200; ++Round) {
        for (const TLookupCase& c : LookupCases)
          if (LookupEntity(c.Name) != c.Code) ++Failures[t];
      }
    });
  }
  for (std::thread& t : Threads) t.join();
  for (int f : Failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace quor
