// The plug-in's log file and the logger the library writes through.
#include "PluginLog.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QzSSOServices/ILogger.h>
#include <QzSSOServices/SSOClientPrivate.h>

#include "ClientPlugin.h"
#include "Utf8Text.h"

namespace QzSSOClient {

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

class LogFile {
 public:
  // Never destroyed: the event thread may still log while the process's statics are torn down.
  static LogFile& Instance() {
    static LogFile* const file = new LogFile;
    return *file;
  }

  void Write(LogLevel level, const std::string& source, const std::string& message) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!Open()) return;
    mFile << Timestamp() << ' ' << LevelName(level) << ' ' << source << ": " << message << '\n';
    mFile.flush();
  }

  std::string Path() {
    std::lock_guard<std::mutex> lock(mMutex);
    Resolve();
    return mPath;
  }

 private:
  // The library names the file; the plug-in asks the library that loaded it at run time.
  void Resolve() {
    if (mResolved) return;
    mResolved = true;
    mPath = QzSSOUtf8Text::ToUtf8(Quenthal::SSOServices::SSOClientPrivate::GetLogFile());
  }

  bool Open() {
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

  std::mutex mMutex;
  std::string mPath;
  bool mResolved = false;
  std::ofstream mFile;
  bool mOpenFailed = false;
};

class Logger : public Quenthal::Log::ILogger {
 public:
  explicit Logger(std::wstring moduleName) : mModuleName(QzSSOUtf8Text::ToUtf8(moduleName)) {}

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
    WriteLog(level, mModuleName, QzSSOUtf8Text::ToUtf8(message != nullptr ? message : L""));
  }

 private:
  std::string mModuleName;
};

class LoggerFactory : public Quenthal::Log::ILoggerFactory {
 public:
  std::shared_ptr<Quenthal::Log::ILogger> GetLogger(const std::wstring& moduleName) override {
    return std::make_shared<Logger>(moduleName);
  }
};

}  // namespace

void WriteLog(LogLevel level, const std::string& source, const std::string& message) {
  LogFile::Instance().Write(level, source, message);
}

std::string LogFilePath() { return LogFile::Instance().Path(); }

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory() { return std::make_shared<LoggerFactory>(); }

}  // namespace QzSSOClient
