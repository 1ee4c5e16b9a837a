// Builds the resolver's log messages from their "%1%"-style templates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/format.hpp>

namespace Quenthal {
namespace SSO {

namespace MessageFormatDetail {

template <typename Argument>
constexpr bool kIsText =
    std::is_same_v<std::decay_t<Argument>, std::wstring> || std::is_same_v<std::decay_t<Argument>, const wchar_t*> ||
    std::is_same_v<std::decay_t<Argument>, wchar_t*>;

// The template with each "%N%" replaced by texts[N - 1] and each "%%" by "%", as boost::wformat
// gives it. False, with message unspecified, for a template that holds any other directive or
// whose highest N is not count: those are left to boost::wformat, which knows what they mean.
bool Substitute(const wchar_t* messageTemplate, const std::wstring_view* texts, std::size_t count,
                std::wstring& message);

}  // namespace MessageFormatDetail

// boost::wformat's text. Messages whose arguments are all texts are put together directly: the
// library logs a few dozen while it locates the plug-in, and a format object for each cost more
// than the search they report on.
template <typename... Arguments>
std::wstring FormatMessage(const wchar_t* messageTemplate, const Arguments&... arguments) {
  if constexpr (sizeof...(Arguments) > 0 && (MessageFormatDetail::kIsText<Arguments> && ...)) {
    const std::wstring_view texts[] = {std::wstring_view(arguments)...};
    std::wstring message;
    if (MessageFormatDetail::Substitute(messageTemplate, texts, sizeof...(Arguments), message)) return message;
  }
  boost::wformat message(messageTemplate);
  (void)(message % ... % arguments);
  return message.str();
}

}  // namespace SSO
}  // namespace Quenthal
