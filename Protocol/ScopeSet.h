// Scope texts compared as sets: "b a a" and "a b" name the same token set.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace QzSSO::Protocol {

using ScopeSet = std::set<std::string>;

// Splits at spaces (and other ASCII white space); empty pieces and duplicates vanish.
ScopeSet ParseScope(std::string_view scopeText);

// The set's scopes in sorted order, joined by single spaces: one text per set.
std::string ScopeText(const ScopeSet& scopes);

inline std::string CanonicalScope(std::string_view scopeText) { return ScopeText(ParseScope(scopeText)); }

}  // namespace QzSSO::Protocol
