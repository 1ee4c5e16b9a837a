// Cookies as values and the jar as an ordered collection of separate copies.
#include <QzSSOServices/NetworkCookie.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "values/ValueText.h"

namespace {

using Quenthal::WebServices::NetworkCookie;
using Quenthal::WebServices::NetworkCookieJar;
using ValueText::DomainOf;
using ValueText::NameOf;
using ValueText::PathOf;
using ValueText::ValueOf;

NetworkCookie MakeCookie(const char* name) {
  return ValueText::MakeCookie({name, "value", L"example.org", L"/", true, true, -7});
}

void ExpectDefault(const NetworkCookie& cookie) {
  EXPECT_EQ("", NameOf(cookie));
  EXPECT_EQ("", ValueOf(cookie));
  EXPECT_EQ(L"", DomainOf(cookie));
  EXPECT_EQ(L"", PathOf(cookie));
  EXPECT_FALSE(cookie.IsSecure());
  EXPECT_FALSE(cookie.IsHttpOnly());
  EXPECT_EQ(0, cookie.GetExpiryDate());
}

void ExpectLike(const NetworkCookie& expected, const NetworkCookie& actual) {
  EXPECT_EQ(NameOf(expected), NameOf(actual));
  EXPECT_EQ(ValueOf(expected), ValueOf(actual));
  EXPECT_EQ(DomainOf(expected), DomainOf(actual));
  EXPECT_EQ(PathOf(expected), PathOf(actual));
  EXPECT_EQ(expected.IsSecure(), actual.IsSecure());
  EXPECT_EQ(expected.IsHttpOnly(), actual.IsHttpOnly());
  EXPECT_EQ(expected.GetExpiryDate(), actual.GetExpiryDate());
}

TEST(NetworkCookieTest, DefaultCookie) { ExpectDefault(NetworkCookie()); }

TEST(NetworkCookieTest, NamesAndValuesLeaveAsBytes) {
  NetworkCookie cookie;
  cookie.SetName("SID");
  char buffer[4];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(3, cookie.GetName(buffer, 3));
  EXPECT_EQ(0, std::memcmp(buffer, "SID#", 4));  // as long as the buffer: no terminator
  EXPECT_EQ(3, cookie.GetName(buffer, 4));
  EXPECT_EQ(0, std::memcmp(buffer, "SID", 4));

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(0, cookie.GetValue(buffer, 4));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(0, cookie.GetName(buffer, -1));

  cookie.SetValue(nullptr);
  EXPECT_EQ(0, cookie.GetValue(nullptr, 0));
}

TEST(NetworkCookieTest, DomainAndPathLeaveTruncated) {
  NetworkCookie cookie;
  cookie.SetDomain(L"example.org");
  wchar_t buffer[5];
  EXPECT_EQ(4, cookie.GetDomain(buffer, 5));
  EXPECT_STREQ(L"exam", buffer);
  cookie.SetDomain(nullptr);
  EXPECT_EQ(0, cookie.GetDomain(nullptr, 0));
  cookie.SetPath(L"/a");
  cookie.SetPath(nullptr);
  EXPECT_EQ(0, cookie.GetPath(nullptr, 0));
}

TEST(NetworkCookieTest, CopiesCarryEveryField) {
  NetworkCookie source = MakeCookie("SID");
  const NetworkCookie copy(source);
  NetworkCookie assigned;
  assigned = source;
  source.SetName("other");
  source.SetExpiryDate(1);
  ExpectLike(MakeCookie("SID"), copy);
  ExpectLike(MakeCookie("SID"), assigned);

  NetworkCookie& self = assigned;
  assigned = self;
  ExpectLike(MakeCookie("SID"), assigned);
}

TEST(NetworkCookieJarTest, KeepsSeparateCopiesInInsertionOrder) {
  NetworkCookieJar jar;
  NetworkCookie cookie = MakeCookie("first");
  EXPECT_TRUE(jar.AddCookie(cookie));
  EXPECT_TRUE(jar.AddCookie(cookie));  // never merged with an equal entry
  EXPECT_TRUE(jar.AddCookie(MakeCookie("third")));
  cookie.SetName("changed after adding");

  ASSERT_EQ(3, jar.GetCookieCount());
  EXPECT_EQ("first", NameOf(jar.GetCookie(0)));
  EXPECT_EQ("first", NameOf(jar.GetCookie(1)));
  EXPECT_EQ("third", NameOf(jar.GetCookie(2)));

  NetworkCookie handedOut = jar.GetCookie(0);
  handedOut.SetName("changed after handing out");
  EXPECT_EQ("first", NameOf(jar.GetCookie(0)));
}

TEST(NetworkCookieJarTest, IndexOutsideTheJarGivesADefaultCookie) {
  NetworkCookieJar jar;
  jar.AddCookie(MakeCookie("only"));
  ExpectDefault(jar.GetCookie(-1));
  ExpectDefault(jar.GetCookie(1));
  ExpectDefault(NetworkCookieJar().GetCookie(0));
}

TEST(NetworkCookieJarTest, DeleteAllLeavesHandedOutCopiesIntact) {
  NetworkCookieJar jar;
  jar.AddCookie(MakeCookie("a"));
  jar.AddCookie(MakeCookie("b"));
  const NetworkCookie earlier = jar.GetCookie(1);
  jar.DeleteAll();
  EXPECT_EQ(0, jar.GetCookieCount());
  ExpectLike(MakeCookie("b"), earlier);
}

}  // namespace
