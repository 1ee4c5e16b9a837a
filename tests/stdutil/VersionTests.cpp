// Parsing and comparing dotted versions, range membership, JSON ranges and the compatibility test.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "Shared/StdUtil/StdVersion.h"

namespace {

using Quenthal::StdUtil::StdVersion;
using Quenthal::StdUtil::StdVersionCompatibility;
using Quenthal::StdUtil::StdVersionRange;
using Quenthal::StdUtil::StdVersionSortKey;
using Components = std::vector<std::string>;

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream stream(text);
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text << ": " << errors;
  return value;
}

struct ParseCase {
  std::string text;
  Components expected;
};

TEST(StdVersionTest, ParseTrimsAndDropsEmptyComponents) {
  const ParseCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"...", {}},
      {".", {}},
      {"14.101.1.1801", {"14", "101", "1", "1801"}},
      {" 14 . 101..1 ", {"14", "101", "1"}},
      {" 1 .. 2 ", {"1", "2"}},
      {"\t1.\n2\r", {"1", "2"}},
      {"1.2b.RC1", {"1", "2b", "RC1"}},
      {"1. .2", {"1", "2"}},
      {"1 a.2", {"1 a", "2"}},
      {"..1..", {"1"}},
      {" . \v. \f", {}},
      {"\v\f+1 .\t-2\t", {"+1", "-2"}},
      {"1.\t\n\r .3", {"1", "3"}},
      {"99999999999999999999.-0", {"99999999999999999999", "-0"}},
      // Only ASCII whitespace is trimmed: a no-break space and a NUL are part of the component.
      {"\xc2\xa0"
       "1.2",
       {"\xc2\xa0"
        "1",
        "2"}},
      {std::string("1.\0.2", 5), {"1", std::string(1, '\0'), "2"}},
  };
  for (const ParseCase& row : cases) {
    StdVersion version;
    EXPECT_TRUE(version.Parse(row.text));
    EXPECT_EQ(version.mComponents, row.expected) << "text '" << row.text << "'";
  }
}

TEST(StdVersionTest, ParseReplacesAndTextFormJoinsWithDots) {
  StdVersion version("9.9.9");
  version.Parse(" 1 .. 2 ");
  EXPECT_EQ(version.mComponents, (Components{"1", "2"}));
  EXPECT_EQ(version.ToString(), "1.2");
  EXPECT_EQ(StdVersion("14.101.1.1801").ToString(), "14.101.1.1801");
  EXPECT_EQ(StdVersion("").ToString(), "");
  EXPECT_TRUE(StdVersion().IsEmpty());
}

struct CompareCase {
  const char* left;
  const char* right;
  int count;
  int expected;
};

TEST(StdVersionTest, CompareNumericallyThenByText) {
  const CompareCase cases[] = {
      {"", "", -1, 0},
      {"", "", 3, 0},
      {"", "0", -1, -1},
      {"0", "", -1, 1},
      {"14.101", "14.101.0", -1, -1},
      {"14.101", "14.101.1.1801", -1, -1},
      {"14.101", "14.101.1.1801", 2, 0},
      {"14.101.1.1801", "14.101", 2, 0},
      {"14.101.1.1801", "14.101", 3, 1},
      {"14.101.1.1801", "14.101.1.1801", -1, 0},
      {"2", "10", -1, -1},
      {"1.10", "1.9", -1, 1},
      {"1.01", "1.1", -1, -1},
      {"1a", "1b", -1, -1},
      {"12abc", "9", -1, 1},
      {"1.A", "1.a", -1, 0},
      {"1.B", "1.a", -1, 1},
      {"beta", "10", -1, 1},
      {"1.-1", "1.0", -1, -1},
      {"+5", "4", -1, 1},
      {"-", "0", -1, -1},
      {"1.2.3", "1.2.4", 2, 0},
      {"1.2.3", "1.2.4", 0, -1},
      {"1.2.3", "1.3.0", 1, 0},
      // Beyond 64 bits both readings fail and the text decides ('9' > '8').
      {"99999999999999999999", "99999999999999999998", -1, 1},
      {"99999999999999999999", "9999999999999999999", -1, 1},
      {"-9223372036854775808", "9223372036854775807", -1, -1},
      {"10", "9223372036854775808", -1, -1},
      // Plain numbers order by length before text; leading zeros, signs and long numbers do not.
      {"123456789012345678", "99", -1, 1},
      {"999999999999999999", "1000000000000000000", -1, -1},
      {"0", "00", -1, -1},
      {"010", "9", -1, 1},
      {"+10", "9", -1, 1},
      {"-10", "9", -1, -1},
      {"7.3", "7.3", -1, 0},
  };
  for (const CompareCase& row : cases) {
    EXPECT_EQ(StdVersion(row.left).Compare(StdVersion(row.right), row.count), row.expected)
        << "'" << row.left << "' vs '" << row.right << "' count " << row.count;
  }
}

// Sorting compares prepared versions; every pair must compare as the versions themselves do,
// also past the components a key marks and where only one side is a plain number.
TEST(StdVersionTest, SortKeysCompareLikeTheirVersions) {
  std::string longVersion;
  for (int component = 0; component < 70; ++component) longVersion += std::to_string(component % 3) + ".";
  const std::vector<StdVersion> versions{
      StdVersion(""),
      StdVersion("0"),
      StdVersion("00"),
      StdVersion("1"),
      StdVersion("01"),
      StdVersion("+1"),
      StdVersion("-1"),
      StdVersion("1a"),
      StdVersion("1A.2"),
      StdVersion("10"),
      StdVersion("9.99"),
      StdVersion("beta"),
      StdVersion("14.101"),
      StdVersion("14.101.0"),
      StdVersion("14.101.1.1801"),
      StdVersion("999999999999999999"),
      StdVersion("1000000000000000000"),
      StdVersion("99999999999999999999"),
      StdVersion("9223372036854775808"),
      StdVersion(longVersion + "1"),
      StdVersion(longVersion + "10"),
      StdVersion(longVersion + "9"),
      StdVersion(longVersion + "09"),
      StdVersion(longVersion + "x"),
      StdVersion(longVersion),
  };
  for (const StdVersion& left : versions) {
    for (const StdVersion& right : versions) {
      EXPECT_EQ(StdVersionSortKey(left).Compare(StdVersionSortKey(right)), left.Compare(right, -1))
          << "'" << left.ToString() << "' vs '" << right.ToString() << "'";
    }
  }
  EXPECT_EQ(StdVersionSortKey(versions[20]).Compare(StdVersionSortKey(versions[21])), 1);
  EXPECT_EQ(StdVersionSortKey(versions[22]).Compare(StdVersionSortKey(versions[21])), -1);
}

TEST(StdVersionRangeTest, InitializeOrdersExchangedBoundsAndKeepsAbsentOnes) {
  StdVersionRange range;
  range.Initialize("15", "14.101", {"", " ", "13"});
  EXPECT_EQ(range.mMinVersion.ToString(), "14.101");
  EXPECT_EQ(range.mMaxVersion.ToString(), "15");
  ASSERT_EQ(range.mVersions.size(), 1u);
  EXPECT_EQ(range.mVersions[0].ToString(), "13");

  // An empty text leaves the bound as it was; the single versions are replaced.
  range.Initialize("", "16", {"12"});
  EXPECT_EQ(range.mMinVersion.ToString(), "14.101");
  EXPECT_EQ(range.mMaxVersion.ToString(), "16");
  ASSERT_EQ(range.mVersions.size(), 1u);
  EXPECT_EQ(range.mVersions[0].ToString(), "12");
}

struct ContainsCase {
  const char* json;
  std::vector<const char*> inside;
  std::vector<const char*> outside;
};

TEST(StdVersionRangeTest, ContainsAtTheBoundsOwnPrecision) {
  const ContainsCase cases[] = {
      {R"({"minVersion": "14.101", "maxVersion": "14.101"})",
       {"14.101.1.1801", "14.101", "14.101.9.9", ""},
       {"14.100.9", "14.102", "14"}},
      {R"({"minVersion": "14.101.1.1801"})", {"14.101.1.1801", "15", "14.101.1.1801.5"}, {"14.101.1", "14.100"}},
      {R"({"maxVersion": "14.101"})", {"1", "14.101.99", "14.100.9"}, {"14.102", "15"}},
      {R"({"minVersion": "14.0", "maxVersion": "14.101"})",
       {"14.0", "14.0.3", "14.101", "14.101.1.1801"},
       {"13.9", "14.102"}},
      {R"({"versions": ["13", "14.100.2"]})", {"13.5.1", "14.100.2.7", "13"}, {"14.100.3", "14.100", "12"}},
      {R"({"minVersion": "14", "versions": ["12"]})", {"12.4", "16", "14"}, {"13", "11"}},
      {R"({"minVersion": 14, "maxVersion": 14.5})", {"14", "14.5"}, {"13", "15"}},
      // Numbers with a fraction are bounds at the precision they are written with.
      {R"({"minVersion": 14.101, "versions": [0.3]})", {"14.101.1.1801", "14.102", "0.3.1"}, {"14.100", "0.4"}},
      {R"({"versions": []})", {""}, {"1", "14.101"}},
      {R"({})", {""}, {"0"}},
  };
  for (const ContainsCase& row : cases) {
    const StdVersionRange range = StdVersionRange::FromJson(ParseJson(row.json));
    for (const char* version : row.inside) {
      EXPECT_TRUE(range.Contains(StdVersion(version))) << row.json << " should contain '" << version << "'";
    }
    for (const char* version : row.outside) {
      EXPECT_FALSE(range.Contains(StdVersion(version))) << row.json << " should not contain '" << version << "'";
    }
  }
}

TEST(StdVersionRangeTest, FromJsonOfEmptyValuesGivesEmptyRanges) {
  for (const char* json : {"null", "{}", "[]", R"({"versions": []})", R"({"versions": "14"})", R"({"versions": 14})",
                           R"({"versions": {}})", R"({"versions": ["", " "]})"}) {
    EXPECT_TRUE(StdVersionRange::FromJson(ParseJson(json)).IsEmpty()) << json;
  }
}

TEST(StdVersionRangeTest, FromJsonOfTheWrongKindGivesAnEmptyRangeWithoutThrowing) {
  for (const char* json : {R"("14.101")", "14", "true", R"(["14.101"])", R"({"minVersion": ["14"]})",
                           R"({"maxVersion": {"v": "14"}})", R"({"versions": [["14"]]})",
                           R"({"versions": {"a": "14"}})", R"({"minVersion": "1", "versions": {"a": "14"}})"}) {
    StdVersionRange range;
    EXPECT_NO_THROW(range = StdVersionRange::FromJson(ParseJson(json))) << json;
    EXPECT_TRUE(range.IsEmpty()) << json;
  }
}

TEST(StdVersionCompatibilityTest, AcceptedRangesMinusRefusedRanges) {
  const StdVersion version("14.101.1.1801");
  StdVersionCompatibility compatibility;
  EXPECT_TRUE(compatibility.IsCompatible(version));
  EXPECT_TRUE(compatibility.IsCompatible(StdVersion()));

  compatibility.mCompatibleRanges.push_back(StdVersionRange());
  EXPECT_TRUE(compatibility.IsCompatible(version)) << "an empty range accepts everything";
  EXPECT_TRUE(compatibility.IsCompatible(StdVersion("1")));

  StdVersionRange other;
  other.Initialize("15", "16", {});
  compatibility.mCompatibleRanges.push_back(other);
  EXPECT_FALSE(compatibility.IsCompatible(version));
  EXPECT_TRUE(compatibility.IsCompatible(StdVersion("15.2")));
  EXPECT_TRUE(compatibility.IsCompatible(StdVersion())) << "the empty version is always compatible";

  StdVersionRange own;
  own.Initialize("14.101", "14.101", {});
  compatibility.mCompatibleRanges.push_back(own);
  EXPECT_TRUE(compatibility.IsCompatible(version)) << "any accepting range will do";

  StdVersionRange refused;
  refused.Initialize("", "", {"14.101.1"});
  compatibility.mIncompatibleRanges.push_back(refused);
  EXPECT_FALSE(compatibility.IsCompatible(version));
  EXPECT_TRUE(compatibility.IsCompatible(StdVersion("14.101.2")));
}

TEST(StdVersionCompatibilityTest, RefusedRangeAloneRefusesWhatItContains) {
  StdVersionCompatibility compatibility;
  StdVersionRange refused;
  refused.Initialize("14", "", {});
  compatibility.mIncompatibleRanges.push_back(refused);
  compatibility.mIncompatibleRanges.push_back(StdVersionRange());
  EXPECT_FALSE(compatibility.IsCompatible(StdVersion("14.101")));
  EXPECT_TRUE(compatibility.IsCompatible(StdVersion("13.9")));
}

}  // namespace
