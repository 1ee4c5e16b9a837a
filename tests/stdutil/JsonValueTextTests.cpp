// The text of a JSON value where a version or a name is read: the JSON library's text, except
// that a number with a fraction gets its shortest digits.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "Shared/StdUtil/StdJsonText.h"

namespace {

using Quenthal::StdUtil::JsonValueText;

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse("[" + text + "]", value, false)) << text;
  return value[0];
}

TEST(JsonValueTextTest, NumbersWithAFractionGetTheirShortestText) {
  struct Row {
    const char* json;
    const char* expected;
  } rows[] = {
      // The JSON library's own text has 17 digits for these.
      {"14.101", "14.101"},
      {"0.3", "0.3"},
      {"-2.675", "-2.675"},
      {"1e-5", "1e-05"},
      {"123456.789", "123456.789"},
      {"0.1234567890123456789", "0.12345678901234568"},
      // Its notation is kept: a whole real keeps ".0", large and tiny numbers an exponent.
      {"14.0", "14.0"},
      {"1e5", "100000.0"},
      {"1.5e20", "1.5e+20"},
      {"2.5e-7", "2.5e-07"},
      {"0.0001", "0.0001"},
      // Everything else reads as the JSON library's text.
      {"2", "2"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"null", ""},
      {"\"14.101\"", "14.101"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, JsonValueText(Parse(row.json))) << row.json;
  }
}

TEST(JsonValueTextTest, TheTextReadsBackAsTheSameNumber) {
  for (double number : {14.101, 0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e16, 9007199254740993.0, 5e-324, 1.7976931348623157e308,
                        -123.456e-10, 0.30000000000000004}) {
    const std::string text = JsonValueText(Json::Value(number));
    EXPECT_EQ(number, std::strtod(text.c_str(), nullptr)) << text;
  }
}

TEST(JsonValueTextTest, ArraysAndObjectsStillThrow) {
  EXPECT_THROW(JsonValueText(Parse("[1]")), Json::LogicError);
  EXPECT_THROW(JsonValueText(Parse("{\"a\": 1}")), Json::LogicError);
}

}  // namespace
