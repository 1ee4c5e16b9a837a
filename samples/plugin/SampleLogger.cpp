// The sample plug-in's logger: the library's messages, one line each, in the web-services log file.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QzSSOServices/ILogger.h>
#include <QzSSOServices/SSOClientPrivate.h>

#include "SamplePlugin.h"
#include "SampleSession.h"

namespace {

using Quenthal::Log::LogLevel;

const char* LevelName(LogLevel level) {
  switch (level) {
    case Quenthal::Log::kLogLevelFatal:
      return "FATAL";
    case Quenthal::Log::kLogLevelError:
      return "ERROR";
    case Quenthal::Log::kLogLevelWarning:
      return "WARNING";
    case Quenthal::Log::kLogLevelInfo:
      return "INFO";
    case Quenthal::Log::kLogLevelDebug:
      return "DEBUG";
  }
  return "LEVEL";
}

std::string Timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Opens the file on the first message, creating its folder; a log that cannot be written drops
// its messages rather than disturb the library that logs.
class SampleLogger : public Quenthal::Log::ILogger {
 public:
  explicit SampleLogger(std::wstring moduleName) : mModuleName(QzSSOSample::ToUtf8(moduleName)) {}

  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void Reserved8() override {}
  void Reserved9() override {}
  void Reserved10() override {}

  void Log(const wchar_t* message, LogLevel level) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!Open()) return;
    mFile << Timestamp() << ' ' << LevelName(level) << ' ' << mModuleName << ": "
          << QzSSOSample::ToUtf8(message != nullptr ? message : L"") << '\n';
    mFile.flush();
  }

 private:
  bool Open() {
    if (mFile.is_open()) return true;
    if (mOpenFailed) return false;
    // The library names the file; the plug-in resolves the name at run time from the library
    // that loaded it, so the sample links nothing of the library.
    const std::filesystem::path file(QzSSOSample::ToUtf8(Quenthal::SSOServices::SSOClientPrivate::GetLogFile()));
    std::error_code error;
    if (!file.empty()) std::filesystem::create_directories(file.parent_path(), error);
    if (!file.empty() && !error) mFile.open(file, std::ios::app);
    mOpenFailed = !mFile.is_open();
    return !mOpenFailed;
  }

  std::mutex mMutex;
  std::string mModuleName;
  std::ofstream mFile;
  bool mOpenFailed = false;
};

class SampleLoggerFactory : public Quenthal::Log::ILoggerFactory {
 public:
  std::shared_ptr<Quenthal::Log::ILogger> GetLogger(const std::wstring& moduleName) override {
    return std::make_shared<SampleLogger>(moduleName);
  }
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory() { return std::make_shared<SampleLoggerFactory>(); }

}  // namespace QzSSOSample
