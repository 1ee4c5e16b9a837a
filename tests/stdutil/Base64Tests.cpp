// Base64 decoding with its padding and white-space rules, and the encoding used for tokens.
#include <string>

#include <gtest/gtest.h>
#include <boost/archive/iterators/dataflow_exception.hpp>

#include "Shared/StdUtil/StdStringUtil.h"

namespace {

using Quenthal::StdUtil::StdStringUtil::FromBase64;
using Quenthal::StdUtil::StdStringUtil::ToBase64;

struct Base64Case {
  const char* text;
  std::string bytes;
};

TEST(FromBase64Test, DecodesGroupsPaddingAndWhiteSpace) {
  const Base64Case cases[] = {
      {"", ""},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWFu", "Man"},
      {"TW Fu", "Man"},
      {" T\tW\nF\r\nu\v\f", "Man"},
      {"TWE", "Ma"},
      {"TQ", "M"},
      {"TWFuTWE=", "ManMa"},
      {"AAEC/+8=", std::string("\x00\x01\x02\xFF\xEF", 5)},
      {"+/+/", "\xFB\xFF\xBF"},
      // Every "=" counts, wherever it stands.
      {"TQ==TWFu", std::string("M\0\0M", 4)},
      {"====", ""},
  };
  for (const Base64Case& row : cases) {
    EXPECT_EQ(FromBase64(row.text), row.bytes) << "text '" << row.text << "'";
  }
}

TEST(FromBase64Test, ThrowsForForeignCharactersAndALoneFinalDigit) {
  for (const char* text : {"TW-u", "TWF*", "TWFu\x01", "T", "TWFuT", "TWFu T", "\xC3\xA9\xC3\xA9"}) {
    EXPECT_THROW(FromBase64(text), boost::archive::iterators::dataflow_exception) << "text '" << text << "'";
  }
}

TEST(ToBase64Test, PadsToWholeGroupsAndRoundTrips) {
  EXPECT_EQ(ToBase64(""), "");
  EXPECT_EQ(ToBase64("M"), "TQ==");
  EXPECT_EQ(ToBase64("Ma"), "TWE=");
  EXPECT_EQ(ToBase64("Man"), "TWFu");
  EXPECT_EQ(ToBase64(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  std::string allBytes;
  for (int value = 0; value < 256; ++value) allBytes.push_back(static_cast<char>(value));
  for (std::size_t length = 0; length <= allBytes.size(); length += 37) {
    const std::string bytes = allBytes.substr(0, length);
    const std::string encoded = ToBase64(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(FromBase64(encoded), bytes) << "length " << length;
  }
}

}  // namespace
