// Scope set parsing and its canonical text.
#include "Protocol/ScopeSet.h"

namespace QzSSO::Protocol {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

ScopeSet ParseScope(std::string_view scopeText) {
  ScopeSet scopes;
  std::size_t position = 0;
  while (position < scopeText.size()) {
    while (position < scopeText.size() && IsSeparator(scopeText[position])) {
      ++position;
    }
    const std::size_t start = position;
    while (position < scopeText.size() && !IsSeparator(scopeText[position])) {
      ++position;
    }
    if (position > start) {
      scopes.emplace(scopeText.substr(start, position - start));
    }
  }
  return scopes;
}

std::string ScopeText(const ScopeSet& scopes) {
  std::string text;
  for (const std::string& scope : scopes) {
    if (!text.empty()) {
      text.push_back(' ');
    }
    text += scope;
  }
  return text;
}

}  // namespace QzSSO::Protocol
