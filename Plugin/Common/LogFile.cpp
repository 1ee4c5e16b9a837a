// The log file and the loggers shared by the client plug-ins.
#include "LogFile.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include <QzSSOServices/SSOClientPrivate.h>

#include "Utf8Text.h"

namespace QzSSOPluginCommon {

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

class Logger : public Quenthal::Log::ILogger {
 public:
  Logger(const std::wstring& moduleName, LogSink sink)
      : mModuleName(QzSSOUtf8Text::ToUtf8(moduleName)), mSink(std::move(sink)) {}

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
    mSink(level, mModuleName, QzSSOUtf8Text::ToUtf8(message != nullptr ? message : L""));
  }

 private:
  const std::string mModuleName;
  const LogSink mSink;
};

class LoggerFactory : public Quenthal::Log::ILoggerFactory {
 public:
  explicit LoggerFactory(std::function<LogSink()> makeSink) : mMakeSink(std::move(makeSink)) {}

  std::shared_ptr<Quenthal::Log::ILogger> GetLogger(const std::wstring& moduleName) override {
    return std::make_shared<Logger>(moduleName, mMakeSink());
  }

 private:
  const std::function<LogSink()> mMakeSink;
};

}  // namespace

void LogFile::Write(LogLevel level, const std::string& source, const std::string& message) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!Open()) return;
  mFile << Timestamp() << ' ' << LevelName(level) << ' ' << source << ": " << message << '\n';
  mFile.flush();
}

std::string LogFile::Path() {
  std::lock_guard<std::mutex> lock(mMutex);
  Resolve();
  return mPath;
}

// The plug-in links nothing of the library: the name comes at run time from the library that
// loaded it.
void LogFile::Resolve() {
  if (mResolved) return;
  mResolved = true;
  mPath = QzSSOUtf8Text::ToUtf8(Quenthal::SSOServices::SSOClientPrivate::GetLogFile());
}

bool LogFile::Open() {
  if (mFile.is_open()) return true;
  if (mOpenFailed) return false;
  Resolve();
  const std::filesystem::path file(mPath);
  std::error_code error;
  if (!file.empty()) std::filesystem::create_directories(file.parent_path(), error);
  if (!file.empty() && !error) mFile.open(file, std::ios::app);
  mOpenFailed = !mFile.is_open();
  return !mOpenFailed;
}

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory(std::function<LogSink()> makeSink) {
  return std::make_shared<LoggerFactory>(std::move(makeSink));
}

}  // namespace QzSSOPluginCommon
