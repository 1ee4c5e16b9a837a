// Message templates of the client manager shared by its source files.
#pragma once

namespace Quenthal {
namespace SSO {

// The library's identity; %1% is the module name, then version, build configuration and file.
constexpr const wchar_t* kIdentityMessage = L"%1% module loaded (Version: %2% Config: %3% File: %4%)";
// What the identity line starts with, whatever its version, configuration and file.
constexpr const wchar_t* kIdentityMessagePrefix = L"QzSSOServices module loaded (Version: ";
// The last line of a queue that had to leave messages out; %1% is their number.
constexpr const wchar_t* kDroppedLogsMessage = L"%1% queued log messages were dropped";

}  // namespace SSO
}  // namespace Quenthal
