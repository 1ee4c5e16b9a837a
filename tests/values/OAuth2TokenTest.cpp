// Scope normalisation, equality of specifications and tokens, and the token's copy-out.
#include <QzSSOServices/OAuth2Token.h>

#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include <QzSSOServices/SSOServicesPrivate.h>

#include "values/ValueText.h"

namespace {

using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::OAuth2TokenType;
using ValueText::ScopeOf;

OAuth2TokenType Type(int value) { return static_cast<OAuth2TokenType>(value); }

// Legacy has no setter; only the JSON form reaches it.
OAuth2TokenSpec LegacySpec(const char* scope) {
  OAuth2TokenSpec spec;
  const std::string text = std::string(R"({"type":1,"legacy":true,"scope":")") + scope + "\"}";
  EXPECT_TRUE(SSOServicesPrivate::JsonToOAuth2TokenSpec(text.c_str(), spec));
  return spec;
}

OAuth2Token MakeToken(const std::wstring& text, const OAuth2TokenSpec& spec) {
  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, text, spec);
  return token;
}

TEST(OAuth2TokenSpecTest, ScopeIsNormalisedOnConstructionAndSet) {
  struct Row {
    const wchar_t* scope;
    std::wstring expected;
  };
  const Row rows[] = {
      {L"  write  read ", L"read write"},
      {L"read write", L"read write"},
      {L"Zeta alpha Beta", L"alpha Beta Zeta"},
      {L"a \t b", L"a b"},          // the tab-only word trims away and leaves no separator
      {L"x\ty z", L"x\ty z"},       // a tab is no separator: two words, the first holding it
      {L"c  b\t\ta", L"b\t\ta c"},  // inner tabs stay inside a word
      {L"a a", L"a a"},             // duplicates survive
      {L"\n read\r", L"read"},
      {L"   ", L""},
      {L" \t\n\v\f\r", L""},
      {L"", L""},
      {nullptr, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scope != nullptr ? testing::PrintToString(std::wstring(row.scope)) : "nullptr");
    const OAuth2TokenSpec constructed(Type(3), row.scope);
    EXPECT_EQ(row.expected, ScopeOf(constructed));
    EXPECT_EQ(3, constructed.GetType());

    const OAuth2TokenSpec set;
    EXPECT_TRUE(set.SetScope(row.scope));
    EXPECT_EQ(row.expected, ScopeOf(set));
  }
}

TEST(OAuth2TokenSpecTest, WordsDifferingOnlyInCaseTieInEitherOrder) {
  const std::wstring scope = ScopeOf(OAuth2TokenSpec(Type(1), L"b A a"));
  EXPECT_TRUE(scope == L"A a b" || scope == L"a A b") << testing::PrintToString(scope);
}

TEST(OAuth2TokenSpecTest, DefaultsAndTypeSetter) {
  OAuth2TokenSpec spec;
  EXPECT_EQ(1, spec.GetType());
  EXPECT_EQ(0, spec.GetScope(nullptr, 0));
  EXPECT_TRUE(spec.SetType(Type(42)));
  EXPECT_EQ(42, spec.GetType());
  EXPECT_EQ(OAuth2TokenSpec(Type(3), L"  write  read ").GetScope(nullptr, 0), 10);
}

TEST(OAuth2TokenSpecTest, Equality) {
  EXPECT_EQ(OAuth2TokenSpec(Type(2), L"Read write"), OAuth2TokenSpec(Type(2), L"read WRITE"));
  EXPECT_EQ(OAuth2TokenSpec(Type(2), L"b A a"), OAuth2TokenSpec(Type(2), L"a b a"));
  EXPECT_NE(OAuth2TokenSpec(Type(2), L"read"), OAuth2TokenSpec(Type(3), L"read"));
  EXPECT_NE(OAuth2TokenSpec(Type(1), L"read"), OAuth2TokenSpec(Type(1), L"read write"));
  EXPECT_NE(OAuth2TokenSpec(Type(1), L"read"), LegacySpec("read"));
  EXPECT_EQ(LegacySpec("READ"), LegacySpec("read"));
  const OAuth2TokenSpec spec(Type(1), L"x");
  EXPECT_TRUE(spec == spec);
  EXPECT_FALSE(spec != spec);
}

TEST(OAuth2TokenSpecTest, CopiesAreVerbatimAndIndependent) {
  OAuth2TokenSpec read;
  ASSERT_TRUE(SSOServicesPrivate::JsonToOAuth2TokenSpec(R"({"type":4,"scope":"  b a","legacy":true})", read));
  EXPECT_EQ(L"  b a", ScopeOf(read));

  const OAuth2TokenSpec copy(read);
  EXPECT_EQ(L"  b a", ScopeOf(copy));
  EXPECT_EQ(copy, read);

  OAuth2TokenSpec assigned(Type(1), L"other");
  assigned = read;
  EXPECT_EQ(L"  b a", ScopeOf(assigned));
  EXPECT_EQ(assigned, read);

  read.SetScope(L"changed");
  read.SetType(Type(9));
  EXPECT_EQ(L"  b a", ScopeOf(copy));
  EXPECT_EQ(4, assigned.GetType());

  OAuth2TokenSpec& self = assigned;
  assigned = self;
  EXPECT_EQ(L"  b a", ScopeOf(assigned));
}

TEST(OAuth2TokenTest, DefaultTokenIsEmptyAndInvalid) {
  const OAuth2Token token;
  EXPECT_FALSE(token.IsValid());
  EXPECT_EQ(0u, token.GetTokenSize());
  EXPECT_STREQ(L"", token.GetToken());
  EXPECT_EQ(OAuth2TokenSpec(), token.GetSpec());
}

TEST(OAuth2TokenTest, InitializeCopiesTextAndSpecVerbatim) {
  OAuth2TokenSpec spec;
  ASSERT_TRUE(SSOServicesPrivate::JsonToOAuth2TokenSpec(R"({"type":2,"scope":"  b a"})", spec));
  OAuth2Token token;
  std::wstring text = L"tok\u00e9n";
  SSOServicesPrivate::Initialize(token, text, spec);
  text = L"changed";
  spec.SetScope(L"changed");

  EXPECT_TRUE(token.IsValid());
  EXPECT_EQ(5u, token.GetTokenSize());
  EXPECT_STREQ(L"tok\u00e9n", token.GetToken());
  EXPECT_EQ(L"  b a", ScopeOf(token.GetSpec()));
  EXPECT_EQ(2, token.GetSpec().GetType());
}

TEST(OAuth2TokenTest, TokenLeavesWholeOrNotAtAll) {
  const OAuth2Token token = MakeToken(L"abcde", OAuth2TokenSpec());
  wchar_t buffer[8];
  std::wmemset(buffer, L'#', 8);
  EXPECT_EQ(0, token.GetToken(buffer, 5));
  EXPECT_EQ(L'\0', buffer[0]);
  EXPECT_EQ(L'#', buffer[1]);
  EXPECT_EQ(5, token.GetToken(buffer, 6));
  EXPECT_STREQ(L"abcde", buffer);
  EXPECT_EQ(5, token.GetToken(nullptr, 0));
}

TEST(OAuth2TokenTest, Equality) {
  const OAuth2Token token = MakeToken(L"abc", OAuth2TokenSpec(Type(1), L"Read"));
  EXPECT_EQ(token, MakeToken(L"abc", OAuth2TokenSpec(Type(1), L"read")));
  EXPECT_NE(token, MakeToken(L"ABC", OAuth2TokenSpec(Type(1), L"Read")));
  EXPECT_NE(token, MakeToken(L"abcd", OAuth2TokenSpec(Type(1), L"Read")));
  EXPECT_NE(token, MakeToken(L"abc", OAuth2TokenSpec(Type(2), L"Read")));
  EXPECT_TRUE(token == token);
}

TEST(OAuth2TokenTest, CopiesAreIndependent) {
  OAuth2Token source = MakeToken(L"first", OAuth2TokenSpec(Type(2), L"a"));
  const OAuth2Token copy(source);
  OAuth2Token assigned;
  assigned = source;
  SSOServicesPrivate::Initialize(source, L"second", OAuth2TokenSpec(Type(3), L"b"));

  EXPECT_STREQ(L"first", copy.GetToken());
  EXPECT_STREQ(L"first", assigned.GetToken());
  EXPECT_EQ(2, assigned.GetSpec().GetType());

  OAuth2Token& self = assigned;
  assigned = self;
  EXPECT_STREQ(L"first", assigned.GetToken());
}

}  // namespace
