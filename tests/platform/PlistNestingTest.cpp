// How deeply a property list nests, as measured before libplist is given it: the limit holds
// exactly, markup that is no element does not count, and a binary list is walked once per object
// however its objects are shared.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/StdUtil/Platform/Linux/LinuxPlistNesting.h"
#include "hardening/BinaryPlist.h"

namespace {

using Quenthal::StdUtil::LinuxPlatform::PlistNestsWithin;
using qzsso_test::BinaryPlist;

std::string XmlArrays(int depth, const std::string& filler = "") {
  std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int level = 0; level < depth; ++level) text += "<array>" + filler;
  for (int level = 0; level < depth; ++level) text += "</array>";
  return text + "</plist>";
}

// depth arrays, each inside the next, in a binary list.
std::string BinaryArrays(int depth) {
  BinaryPlist plist;
  std::uint32_t inner = plist.Array({});
  for (int level = 1; level < depth; ++level) inner = plist.Array({inner});
  return plist.Bytes(inner);
}

TEST(PlistNestingTest, TheLimitHoldsExactlyInBothForms) {
  struct Row {
    const char* name;
    std::string contents;
    bool within;
  } rows[] = {
      // The <plist> element counts as a level of its own in XML.
      {"xml at the limit", XmlArrays(9), true},
      {"xml one beyond", XmlArrays(10), false},
      {"xml empty elements", XmlArrays(9, "<array/><dict/>"), true},
      {"xml markup that is no element", XmlArrays(9, "<!-- <array> --><![CDATA[<array>]]><?pi <array>?>"), true},
      // The innermost array holds nothing: eleven arrays nest ten deep.
      {"binary at the limit", BinaryArrays(11), true},
      {"binary one beyond", BinaryArrays(12), false},
      {"binary of one string",
       [] {
         BinaryPlist plist;
         return plist.Bytes(plist.Ascii("x"));
       }(),
       true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.within, PlistNestsWithin(row.contents, 10)) << row.name;
  }
}

TEST(PlistNestingTest, BinaryListsThatCannotBeWalkedAreRefused) {
  BinaryPlist cycle;
  // Object 1 is an array whose only member is object 1 itself.
  cycle.Ascii("padding");
  cycle.Array({1});
  const std::string truncated = BinaryArrays(3).substr(0, 20);
  BinaryPlist outOfRange;
  outOfRange.Array({7});
  for (const std::string& contents : {cycle.Bytes(1), truncated, outOfRange.Bytes(0), std::string("bplist00")}) {
    EXPECT_FALSE(PlistNestsWithin(contents, 10));
  }
}

// Sixty levels that each refer twice to the level below: a walk that measured every path
// instead of every object would take 2^60 steps.
TEST(PlistNestingTest, SharedObjectsAreMeasuredOnce) {
  BinaryPlist plist;
  std::uint32_t level = plist.Array({});
  for (int count = 0; count < 60; ++count) level = plist.Array({level, level});
  EXPECT_TRUE(PlistNestsWithin(plist.Bytes(level), 60));
  EXPECT_FALSE(PlistNestsWithin(plist.Bytes(level), 59));
}

}  // namespace
