// Builds the resolver's log messages from their "%1%"-style templates.
#pragma once

#include <string>

#include <boost/format.hpp>

namespace Quenthal {
namespace SSO {

template <typename... Arguments>
std::wstring FormatMessage(const wchar_t* messageTemplate, const Arguments&... arguments) {
  boost::wformat message(messageTemplate);
  (void)(message % ... % arguments);
  return message.str();
}

}  // namespace SSO
}  // namespace Quenthal
