// Expansion of "%Name%" references in path templates.
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <utility>

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

// The characters that end a line in ECMAScript; a reference never spans one.
bool IsLineTerminator(wchar_t character) {
  return character == L'\n' || character == L'\r' || character == L'\u2028' || character == L'\u2029';
}

// Finds the first reference at or after from: a percent sign, the shortest run of characters
// other than line terminators, and the next percent sign (what the ECMAScript pattern "%.*?%"
// matches). A hand-written scan instead of <regex>, whose matcher recurses once per character of
// the run and overflows the stack on a long text. Returns false when there is none.
bool FindReference(const std::wstring& text, std::wstring::size_type from, std::wstring::size_type& begin,
                   std::wstring::size_type& end) {
  std::wstring::size_type open = text.find(L'%', from);
  while (open != std::wstring::npos) {
    std::wstring::size_type index = open + 1;
    while (index < text.size() && text[index] != L'%' && !IsLineTerminator(text[index])) ++index;
    if (index == text.size()) return false;
    if (text[index] == L'%') {
      begin = open;
      end = index + 1;
      return true;
    }
    // No reference opens at this sign, nor at any before the line break: none lies in between.
    open = text.find(L'%', index + 1);
  }
  return false;
}

}  // namespace

std::int32_t ExpandVariables(std::wstring& text, const VariableCallback& callback) {
  std::int32_t count = 0;
  std::wstring result;
  std::wstring::size_type remaining = 0;
  std::wstring::size_type begin = 0;
  std::wstring::size_type end = 0;
  // Each search starts behind the reference just handled: inserted values are never searched,
  // and the closing sign of an unresolved reference cannot open the next one.
  while (FindReference(text, remaining, begin, end)) {
    result.append(text, remaining, begin - remaining);
    std::wstring value;
    if (callback && callback(text.substr(begin + 1, end - begin - 2), value)) {
      result += value;
    } else {
      result.append(text, begin, end - begin);
    }
    remaining = end;
    ++count;
  }
  if (count > 0) {
    result.append(text, remaining, std::wstring::npos);
    text = std::move(result);
  }
  return count;
}

void ExpandPathVariables(std::vector<std::wstring>& paths, const VariableCallback& callback) {
  for (std::wstring& path : paths) ExpandVariables(path, callback);
  CleanPaths(paths);
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
