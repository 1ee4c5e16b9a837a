// The JSON forms of cookies and cookie jars.
#include <QzSSOServices/SSOServicesPrivate.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "WebServicesCore/Common/SSOUtil.h"
#include "values/ValueText.h"

namespace {

using Quenthal::WebServices::NetworkCookie;
using Quenthal::WebServices::NetworkCookieJar;
using SSOServicesPrivate::JsonToNetworkCookie;
using SSOServicesPrivate::JsonToNetworkCookieJar;
using SSOServicesPrivate::NetworkCookieJarToJson;
using SSOServicesPrivate::NetworkCookieToJson;
using ValueText::DomainOf;
using ValueText::MakeCookie;
using ValueText::NameOf;
using ValueText::PathOf;
using ValueText::ValueOf;

NetworkCookie SessionCookie() { return MakeCookie({"SID", "", L"accounts.example.org", L"/", true, false, 42}); }

NetworkCookie Named(const char* name) {
  NetworkCookie cookie;
  cookie.SetName(name);
  return cookie;
}

// A cookie that differs from every document below in every field.
NetworkCookie Prefilled() { return MakeCookie({"old name", "old value", L"old.example", L"/old", true, true, -1}); }

void ExpectLike(const NetworkCookie& expected, const NetworkCookie& actual) {
  EXPECT_EQ(NameOf(expected), NameOf(actual));
  EXPECT_EQ(ValueOf(expected), ValueOf(actual));
  EXPECT_EQ(DomainOf(expected), DomainOf(actual));
  EXPECT_EQ(PathOf(expected), PathOf(actual));
  EXPECT_EQ(expected.IsSecure(), actual.IsSecure());
  EXPECT_EQ(expected.IsHttpOnly(), actual.IsHttpOnly());
  EXPECT_EQ(expected.GetExpiryDate(), actual.GetExpiryDate());
}

std::vector<std::string> NamesIn(const NetworkCookieJar& jar) {
  std::vector<std::string> names;
  for (int index = 0; index < jar.GetCookieCount(); ++index) {
    names.push_back(NameOf(jar.GetCookie(index)));
  }
  return names;
}

Json::Value Parsed(const std::string& text) {
  Json::Value json;
  EXPECT_TRUE(Quenthal::SSO::SSOUtil::StringToJson(text, json)) << text;
  return json;
}

TEST(CookieJsonTest, WritesAllSevenMembersAndReadsBack) {
  std::string text;
  ASSERT_TRUE(NetworkCookieToJson(SessionCookie(), text));
  const Json::Value json = Parsed(text);
  EXPECT_EQ(7u, json.size());
  EXPECT_EQ(Json::Value("SID"), json["Name"]);
  EXPECT_EQ(Json::Value(""), json["Value"]);
  EXPECT_EQ(Json::Value("accounts.example.org"), json["Domain"]);
  EXPECT_EQ(Json::Value("/"), json["Path"]);
  EXPECT_EQ(Json::Value(true), json["IsSecure"]);
  EXPECT_EQ(Json::Value(false), json["IsHttpOnly"]);
  EXPECT_EQ(Json::Value(42), json["ExpiryDate"]);

  NetworkCookie readBack = Prefilled();
  ASSERT_TRUE(JsonToNetworkCookie(text.c_str(), readBack));
  ExpectLike(SessionCookie(), readBack);
}

TEST(CookieJsonTest, BytesWideTextsAndLargeDatesSurviveTheRoundTrip) {
  NetworkCookie cookie;
  cookie.SetName("n\xC3\xA4me");  // UTF-8 bytes, kept as bytes
  cookie.SetValue("a=b; c");
  cookie.SetDomain(L"b\u00fccher.example");
  cookie.SetPath(L"/\U0001F36A");
  cookie.SetExpiryDate(INT64_C(-9000000000000));
  std::string text;
  ASSERT_TRUE(NetworkCookieToJson(cookie, text));
  NetworkCookie readBack = Prefilled();
  ASSERT_TRUE(JsonToNetworkCookie(text.c_str(), readBack));
  ExpectLike(cookie, readBack);
}

TEST(CookieJsonTest, MissingMembersReadAsDefaults) {
  NetworkCookie cookie = Prefilled();
  ASSERT_TRUE(JsonToNetworkCookie("{}", cookie));
  ExpectLike(NetworkCookie(), cookie);
}

TEST(CookieJsonTest, ReadingFailures) {
  struct Row {
    const char* text;
    bool expectedResult;
    NetworkCookie (*expected)();
  };
  const Row rows[] = {
      {nullptr, false, Prefilled},
      {"", false, Prefilled},
      {"null", false, Prefilled},
      {"{\"Name\":", false, Prefilled},
      {"[]", false, Prefilled},
      {R"({"Name":{},"Value":"v"})", false, Prefilled},
      {R"({"Name":"n","Value":"v","Domain":"d","Path":"/p","IsSecure":"yes"})", false,
       [] {
         NetworkCookie cookie = Prefilled();
         cookie.SetName("n");
         cookie.SetValue("v");
         cookie.SetDomain(L"d");
         cookie.SetPath(L"/p");
         return cookie;
       }},
      {R"({"Name":"n","Value":"v","Domain":"d","Path":"/p","IsSecure":false,"IsHttpOnly":1,"ExpiryDate":"soon"})",
       false,
       [] {
         NetworkCookie cookie = Prefilled();
         cookie.SetName("n");
         cookie.SetValue("v");
         cookie.SetDomain(L"d");
         cookie.SetPath(L"/p");
         cookie.SetSecure(false);
         cookie.SetHttpOnly(true);
         return cookie;
       }},
      {R"({"ExpiryDate":12.9,"Name":7})", true,
       [] {
         NetworkCookie cookie;
         cookie.SetName("7");
         cookie.SetExpiryDate(12);
         return cookie;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "nullptr");
    NetworkCookie cookie = Prefilled();
    EXPECT_EQ(row.expectedResult, JsonToNetworkCookie(row.text, cookie));
    ExpectLike(row.expected(), cookie);
  }
}

TEST(CookieJsonTest, CharactersThatAreNotScalarValuesFailTheWriting) {
  const std::wstring badPath = std::wstring(L"/") + static_cast<wchar_t>(0xD800);
  NetworkCookie cookie = SessionCookie();
  cookie.SetPath(badPath.c_str());
  std::string text = "stale";
  EXPECT_FALSE(NetworkCookieToJson(cookie, text));
  EXPECT_EQ("", text);
}

class CookieJarJsonTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"p1", "p2", "p3", "p4", "p5"}) {
      mJar.AddCookie(Named(name));
    }
  }
  NetworkCookieJar mJar;
};

TEST_F(CookieJarJsonTest, ReadingReplacesTheContents) {
  ASSERT_TRUE(JsonToNetworkCookieJar(R"({"Cookies":[{"Name":"a"},{"Name":"b","Path":"/b"},{"Name":"c"}]})", mJar));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), NamesIn(mJar));
  EXPECT_EQ(L"/b", PathOf(mJar.GetCookie(1)));
}

TEST_F(CookieJarJsonTest, ElementsAndContainers) {
  struct Row {
    const char* text;
    std::vector<std::string> expectedNames;
  };
  const Row rows[] = {
      {R"({"Cookies":[null]})", {""}},
      {R"({"Cookies":[]})", {}},
      {R"({})", {}},
      {R"({"Cookies":"text"})", {}},
      {R"({"Cookies":7})", {}},
      {R"({"Cookies":{"b":{"Name":"second"},"a":{"Name":"first"}}})", {"first", "second"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NetworkCookieJar jar;
    jar.AddCookie(Named("before"));
    EXPECT_TRUE(JsonToNetworkCookieJar(row.text, jar));
    EXPECT_EQ(row.expectedNames, NamesIn(jar));
  }
  NetworkCookieJar jar;
  ASSERT_TRUE(JsonToNetworkCookieJar(R"({"Cookies":[null]})", jar));
  ExpectLike(NetworkCookie(), jar.GetCookie(0));
}

TEST_F(CookieJarJsonTest, DocumentsThatGiveNothingLeaveTheJarAlone) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "null", "{\"Cookies\":["}) {
    SCOPED_TRACE(text != nullptr ? text : "nullptr");
    EXPECT_FALSE(JsonToNetworkCookieJar(text, mJar));
    EXPECT_EQ(5, mJar.GetCookieCount());
  }
  EXPECT_FALSE(JsonToNetworkCookieJar(Json::Value(), mJar));
  EXPECT_EQ(5, mJar.GetCookieCount());
}

TEST_F(CookieJarJsonTest, AFailingElementKeepsTheCookiesBeforeIt) {
  EXPECT_FALSE(JsonToNetworkCookieJar(R"({"Cookies":[{"Name":"a"},{"Name":{}},{"Name":"c"}]})", mJar));
  EXPECT_EQ(std::vector<std::string>{"a"}, NamesIn(mJar));

  // The jar is emptied before the root is looked into: a root that is no object leaves it empty.
  EXPECT_FALSE(JsonToNetworkCookieJar("[1]", mJar));
  EXPECT_EQ(0, mJar.GetCookieCount());
}

TEST_F(CookieJarJsonTest, WritesTheCookiesInJarOrder) {
  mJar.AddCookie(SessionCookie());
  Json::Value json;
  json["other"] = "stays";
  ASSERT_TRUE(NetworkCookieJarToJson(mJar, json));
  EXPECT_EQ(Json::Value("stays"), json["other"]);
  ASSERT_TRUE(json["Cookies"].isArray());
  ASSERT_EQ(6u, json["Cookies"].size());
  EXPECT_EQ(Json::Value("p1"), json["Cookies"][0]["Name"]);
  EXPECT_EQ(Json::Value(42), json["Cookies"][5]["ExpiryDate"]);

  std::string text;
  ASSERT_TRUE(NetworkCookieJarToJson(mJar, text));
  NetworkCookieJar readBack;
  ASSERT_TRUE(JsonToNetworkCookieJar(text.c_str(), readBack));
  EXPECT_EQ(NamesIn(mJar), NamesIn(readBack));
  ExpectLike(SessionCookie(), readBack.GetCookie(5));
}

TEST_F(CookieJarJsonTest, AnEmptyJarIsAnEmptyArray) {
  NetworkCookieJar empty;
  std::string text;
  ASSERT_TRUE(NetworkCookieJarToJson(empty, text));
  const Json::Value json = Parsed(text);
  EXPECT_EQ(1u, json.size());
  EXPECT_EQ(Json::Value(Json::arrayValue), json["Cookies"]);
}

TEST_F(CookieJarJsonTest, ACookieThatCannotBeEncodedFailsTheWriting) {
  NetworkCookie bad = SessionCookie();
  const std::wstring badDomain = std::wstring(L"x") + static_cast<wchar_t>(0x110000);
  bad.SetDomain(badDomain.c_str());
  mJar.AddCookie(bad);

  std::string text = "stale";
  EXPECT_FALSE(NetworkCookieJarToJson(mJar, text));
  EXPECT_EQ("", text);

  Json::Value array(Json::arrayValue);
  EXPECT_FALSE(NetworkCookieJarToJson(NetworkCookieJar(), array));  // the target must be an object
}

}  // namespace
