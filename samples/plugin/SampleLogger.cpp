// The sample plug-in's logger: the library's messages, one line each, in the web-services log file.
// The file and its lines are those of all our plug-ins (Plugin/Common); each of the sample's
// loggers keeps a file of its own, opened on its first message.
#include <memory>

#include "LogFile.h"
#include "SamplePlugin.h"

namespace QzSSOSample {

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory() {
  return QzSSOPluginCommon::MakeLoggerFactory([] {
    auto file = std::make_shared<QzSSOPluginCommon::LogFile>();
    return QzSSOPluginCommon::LogSink([file](Quenthal::Log::LogLevel level, const std::string& source,
                                             const std::string& message) { file->Write(level, source, message); });
  });
}

}  // namespace QzSSOSample
