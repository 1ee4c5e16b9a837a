// The plug-in's one log file, which its own messages and every logger of the library share.
#include "PluginLog.h"

#include "ClientPlugin.h"
#include "LogFile.h"

namespace QzSSOClient {

namespace {

// Never destroyed: the event thread may still log while the process's statics are torn down.
QzSSOPluginCommon::LogFile& TheLogFile() {
  static QzSSOPluginCommon::LogFile* const file = new QzSSOPluginCommon::LogFile;
  return *file;
}

}  // namespace

void WriteLog(Quenthal::Log::LogLevel level, const std::string& source, const std::string& message) {
  TheLogFile().Write(level, source, message);
}

std::string LogFilePath() { return TheLogFile().Path(); }

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory() {
  return QzSSOPluginCommon::MakeLoggerFactory([] { return QzSSOPluginCommon::LogSink(&WriteLog); });
}

}  // namespace QzSSOClient
