// The check of a category definitions file before it is stored in the index library.

#include "builder/QuorCategoryDefinitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor {
namespace {

using namespace std::string_literals;

TEST(CategoryDefinitions, AcceptsWhatTheLoaderReadsWhole) {
  using TNames = std::vector<std::string>;
  // Names are trimmed, entities decoded ("&amp;" to "&", "&auml;" to the byte E4) and repeated
  // names kept. Unknown elements and text between tags are ignored.
  const struct {
    std::string Xml;
    TNames Names;       // as the loader reads them
    // Only a prefix of the message is compared, so a message may add detail after it.
    std::string Fault;  // empty: accepted
  } Cases[] = {
      {"<?xml version=\"1.0\"?><!-- Kategorien --><doc><defcats>"
       "<defcat name=\" Dichter \" type=\"book\"><defchild name=\"Lyriker\"/>"
       "<defchild name=\"Dramatiker\"></defchild></defcat><defcat name=\"K&amp;K\"/>"
       "<defcat name=\"Gew&auml;sser\"><defchild name=\"Lyriker\"/></defcat>"
       "<unbekannt/></defcats></doc>",
       {"Dichter", "Lyriker", "Dramatiker", "K&K", "Gew\xE4sser", "Lyriker"},
       ""},
      {"<defcat name=\"A\">Text between tags is ignored</defcat>", {"A"}, ""},
      {"", {}, "no category is defined"},
      {"<doc></doc>", {}, "no category is defined"},
      {"<defcat name=\"A\"><defchild name=\"B\" x=></defcat>",
       {},
       "malformed tag <defchild name=\"B\" x=>"},
      {"<defcat name=\" \"/>", {}, "<defcat> without a name"},
      {"<defcat name=\"&bogus;\"/>", {}, "<defcat> without a name"},
      {"<defcat name=\"A\"><defchild type=\"book\"/></defcat>", {}, "<defchild> without a name"},
      {"<defcat name=\"A\"/><defchild name=\"B\"/>",
       {},
       "<defchild name=\"B\"> outside a <defcat>"},
      {"<defcat name=\"A\"></defcat><defchild name=\"B\"/>",
       {},
       "<defchild name=\"B\"> outside a <defcat>"},
      {"<defcat name=\"A\"><defchild name=\"B\"", {}, "the markup breaks off"},
      {"<defcat name=\"A\"/><>", {}, "the markup breaks off"},
      {"<defcat name=\"A\"/>\0<defcat name=\"B\"/>"s, {}, "the markup breaks off"},
  };
  for (const auto& c : Cases) {
    std::string Why;
    TNames Names;
    // Names is filled even for accepted input, so the result is compared as a whole.
    const bool Ok = CheckCategoryDefinitions(c.Xml, Names, Why);
    EXPECT_EQ(Ok, c.Fault.empty()) << c.Xml;
    // With an empty Fault, substr(0, 0) is empty and any message passes. For a refusal, the
    // message must start with Fault.
    EXPECT_EQ(Why.substr(0, c.Fault.size()), c.Fault) << c.Xml;
    // Names is checked only on acceptance, because a refused file promises no names.
    if (Ok) {
      EXPECT_EQ(Names, c.Names) << c.Xml;
    }
  }
}

}  // namespace
}  // namespace quor
