// Expansion of "%Name%" references in path templates.
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <utility>

// GCC 12 with the sanitizers sees std::function members of the regex compiler's states as maybe
// uninitialised (a false positive inside <regex>); it would fail the warnings-as-errors build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

std::int32_t ExpandVariables(std::wstring& text, const VariableCallback& callback) {
  // The shortest run between two percent signs; "." excludes line terminators, so a name never
  // spans a line.
  static const std::wregex kReference(L"%.*?%");
  std::int32_t count = 0;
  std::wstring result;
  std::wstring::const_iterator remaining = text.cbegin();
  std::wsmatch match;
  // Each search starts behind the reference just handled: inserted values are never searched,
  // and the closing sign of an unresolved reference cannot open the next one.
  while (std::regex_search(remaining, text.cend(), match, kReference)) {
    result.append(remaining, match[0].first);
    const std::wstring reference = match.str(0);
    std::wstring value;
    if (callback && callback(reference.substr(1, reference.size() - 2), value)) {
      result += value;
    } else {
      result += reference;
    }
    remaining = match[0].second;
    ++count;
  }
  if (count > 0) {
    result.append(remaining, text.cend());
    text = std::move(result);
  }
  return count;
}

void ExpandPathVariables(std::vector<std::wstring>& paths, const VariableCallback& callback) {
  for (std::wstring& path : paths) ExpandVariables(path, callback);
  for (std::wstring& path : paths) path = CleanPath(path);
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
