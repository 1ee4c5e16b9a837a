// Scope texts naming the same set get the same canonical text.
#include <gtest/gtest.h>

#include "Protocol/ScopeSet.h"

namespace QzSSO::Protocol {
namespace {

TEST(ScopeSetTest, CanonicalTextIgnoresOrderDuplicatesAndSpacing) {
  struct Case {
    const char* input;
    const char* canonical;
  };
  const Case cases[] = {
      {"openid api.read", "api.read openid"},
      {"api.read openid", "api.read openid"},
      {"  openid\t openid  ", "openid"},
      {"", ""},
      {"   ", ""},
      {"b a c a", "a b c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalScope(c.input), c.canonical) << '"' << c.input << '"';
  }
  EXPECT_NE(CanonicalScope("openid"), CanonicalScope("openid api.read"));
}

}  // namespace
}  // namespace QzSSO::Protocol
