// The plug-in's log: the library's messages and the plug-in's own, one line each, in the file
// that SSOClientPrivate::GetLogFile names.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace QzSSOClient {

// Appends one line; a log that cannot be written drops its messages rather than disturb the
// caller. Never pass a secret: every line ends up in a file other users' tools may read.
void WriteLog(Quenthal::Log::LogLevel level, const std::string& source, const std::string& message);

// The plug-in's own messages.
inline void LogError(const std::string& message) { WriteLog(Quenthal::Log::kLogLevelError, "QzSSOClient", message); }
inline void LogWarning(const std::string& message) {
  WriteLog(Quenthal::Log::kLogLevelWarning, "QzSSOClient", message);
}
inline void LogInfo(const std::string& message) { WriteLog(Quenthal::Log::kLogLevelInfo, "QzSSOClient", message); }

// The log file's path in UTF-8; "" when the library names none.
std::string LogFilePath();

}  // namespace QzSSOClient
