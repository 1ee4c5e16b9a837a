// Putting a message together from a template whose directives are all positional texts.
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"

namespace Quenthal {
namespace SSO {
namespace MessageFormatDetail {

bool Substitute(const wchar_t* messageTemplate, const std::wstring_view* texts, std::size_t count,
                std::wstring& message) {
  if (messageTemplate == nullptr) return false;
  const std::wstring_view pattern(messageTemplate);
  message.clear();
  message.reserve(pattern.size() + 64);
  std::size_t highest = 0;
  std::size_t position = 0;
  while (position < pattern.size()) {
    const std::size_t sign = pattern.find(L'%', position);
    if (sign == std::wstring_view::npos) {
      message.append(pattern.substr(position));
      break;
    }
    message.append(pattern.substr(position, sign - position));
    std::size_t cursor = sign + 1;
    if (cursor < pattern.size() && pattern[cursor] == L'%') {
      message.push_back(L'%');
      position = cursor + 1;
      continue;
    }
    // A leading zero is a flag to the format library, not a position.
    if (cursor < pattern.size() && pattern[cursor] == L'0') return false;
    std::size_t number = 0;
    while (cursor < pattern.size() && pattern[cursor] >= L'0' && pattern[cursor] <= L'9' && number <= count) {
      number = number * 10 + static_cast<std::size_t>(pattern[cursor] - L'0');
      ++cursor;
    }
    if (cursor == sign + 1 || cursor >= pattern.size() || pattern[cursor] != L'%' || number == 0 || number > count) {
      return false;
    }
    message.append(texts[number - 1]);
    if (number > highest) highest = number;
    position = cursor + 1;
  }
  return highest == count;
}

}  // namespace MessageFormatDetail
}  // namespace SSO
}  // namespace Quenthal
