// The hook through which the library's log sink shows every message to a diagnostic observer.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace SSO {

// Called by SSOClientManager::LogOrQueue for every message, with the manager's instance lock
// held, before the message is passed on or queued; it only copies the message when a tool
// observes, and never changes where the message goes.
void ObserveLoggedMessage(const std::wstring& message, Quenthal::Log::LogLevel level);

}  // namespace SSO
}  // namespace Quenthal
