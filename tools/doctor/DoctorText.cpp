// Level names for the report.
#include "DoctorText.h"

#include <cstdint>

namespace QzSSODoctor {

// Turns a log level into the word the report prints. A value that matches no case leaves the
// switch and keeps its number: 42 would give "level 42".
std::string LevelName(Quenthal::Log::LogLevel level) {
  switch (level) {
    case Quenthal::Log::kLogLevelFatal:
      return "fatal";
    case Quenthal::Log::kLogLevelError:
      return "error";
    case Quenthal::Log::kLogLevelWarning:
      return "warning";
    case Quenthal::Log::kLogLevelInfo:
      return "info";
    case Quenthal::Log::kLogLevelDebug:
      return "debug";
  }
  return "level " + std::to_string(static_cast<int>(level));
}

}  // namespace QzSSODoctor
