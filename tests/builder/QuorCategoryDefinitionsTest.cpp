// The check of a category definitions file before it is stored in the index library.

#include "builder/QuorCategoryDefinitions.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

using namespace std::string_literals;

TEST(CategoryDefinitions, AcceptsWhatTheLoaderReadsWhole) {
  const struct {
    std::string Xml;
    std::string Fault;  // empty: accepted
  } Cases[] = {
      {"<?xml version=\"1.0\"?><!-- Kategorien --><doc><defcats>"
       "<defcat name=\"Dichter\" type=\"book\"><defchild name=\"Lyriker\"/>"
       "<defchild name=\"Dramatiker\"></defchild></defcat><defcat name=\"K&amp;K\"/>"
       "<unbekannt/></defcats></doc>",
       ""},
      {"<defcat name=\"A\">Text between tags is ignored</defcat>", ""},
      {"", "no category is defined"},
      {"<doc></doc>", "no category is defined"},
      {"<defcat name=\"A\"><defchild name=\"B\" x=></defcat>",
       "malformed tag <defchild name=\"B\" x=>"},
      {"<defcat name=\" \"/>", "<defcat> without a name"},
      {"<defcat name=\"A\"><defchild type=\"book\"/></defcat>", "<defchild> without a name"},
      {"<defcat name=\"A\"/><defchild name=\"B\"/>", "<defchild name=\"B\"> outside a <defcat>"},
      {"<defcat name=\"A\"></defcat><defchild name=\"B\"/>",
       "<defchild name=\"B\"> outside a <defcat>"},
      {"<defcat name=\"A\"><defchild name=\"B\"", "the markup breaks off"},
      {"<defcat name=\"A\"/><>", "the markup breaks off"},
      {"<defcat name=\"A\"/>\0<defcat name=\"B\"/>"s, "the markup breaks off"},
  };
  for (const auto& c : Cases) {
    std::string Why;
    EXPECT_EQ(CheckCategoryDefinitions(c.Xml, Why), c.Fault.empty()) << c.Xml;
    EXPECT_EQ(Why.substr(0, c.Fault.size()), c.Fault) << c.Xml;
  }
}

}  // namespace
}  // namespace quor
