// The log file and the loggers shared by the client plug-ins.
#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <QzSSOServices/SSOClientPrivate.h>

#include "Utf8Text.h"
#include "WholeWrite.h"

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

}  // namespace

// Counted out by hand (days to the civil date, proleptic Gregorian): gmtime_r would read the
// system's time zone files on its first call, which a time in UTC never needs.
std::string UtcTime(std::int64_t unixSeconds) {
  const std::int64_t days = (unixSeconds >= 0 ? unixSeconds : unixSeconds - 86399) / 86400;
  const std::int64_t secondOfDay = unixSeconds - days * 86400;
  const std::int64_t shifted = days + 719468;  // from 0000-03-01
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96] = {};
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(secondOfDay / 3600),
                static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
  return text;
}

namespace {

std::string Timestamp() {
  return UtcTime(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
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

// A name beside path for what stood in the log's way, kept for whoever wants to look at it.
bool SetAside(const std::string& path) {
  const std::string aside = path + ".untrusted-" + std::to_string(static_cast<long>(getpid())) + "-" +
                            std::to_string(static_cast<long long>(std::time(nullptr)));
  return rename(path.c_str(), aside.c_str()) == 0;
}

// The log's folder as this user's own, closed to others: created 0700, a looser one of ours
// tightened, anything else (a link, a file, another user's folder) set aside and replaced.
bool PreparePrivateFolder(const std::string& folder) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0) return false;
    if (S_ISDIR(status.st_mode) && status.st_uid == geteuid()) {
      return (status.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
    }
    if (!SetAside(folder)) return false;
  }
  return false;
}

// The log file opened for appending, 0600 and this user's own, with the same rules as its folder.
int OpenPrivateFile(const std::string& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
      if ((status.st_mode & 077) == 0 || fchmod(fd, 0600) == 0) return fd;
    }
    if (fd >= 0) close(fd);
    if (fd < 0 && errno != ELOOP) return -1;
    if (!SetAside(file)) return -1;
  }
  return -1;
}

// The open log fd itself, or a new one after a full log has gone to "<file>.1"; its size in
// knownBytes. The folder is the user's alone, so only this user's processes race here: the one
// that finds the path no longer naming its file leaves the moving to whoever moved it.
int MoveAsideWhenFull(const std::string& file, int fd, std::int64_t& knownBytes) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return fd;
  knownBytes = static_cast<std::int64_t>(opened.st_size);
  if (knownBytes < kLogFileMaxBytes) return fd;
  struct stat named {};
  const bool stillNamed =
      lstat(file.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  if (stillNamed && rename(file.c_str(), (file + ".1").c_str()) != 0) return fd;  // go on in the full one
  const int fresh = OpenPrivateFile(file);
  if (fresh < 0) return fd;
  close(fd);
  struct stat status {};
  knownBytes = fstat(fresh, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
  return fresh;
}

}  // namespace

LogFile::~LogFile() {
  if (mFd >= 0) close(mFd);
}

void LogFile::Write(LogLevel level, const std::string& source, const std::string& message) {
  std::lock_guard<std::mutex> lock(mMutex);
  struct stat named {};
  if (mFd >= 0 &&
      (mKnownBytes >= kLogFileMaxBytes || lstat(mPath.c_str(), &named) != 0 ||
       static_cast<std::uint64_t>(named.st_dev) != mDevice || static_cast<std::uint64_t>(named.st_ino) != mInode)) {
    // Opened again below, where the file's real size decides whether it is moved aside.
    close(mFd);
    mFd = -1;
  }
  if (!Open()) return;
  const std::string line = Timestamp() + ' ' + LevelName(level) + ' ' + source + ": " + message + '\n';
  WriteWhole(mFd, line);
  mKnownBytes += static_cast<std::int64_t>(line.size());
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
  if (mFd >= 0) return true;
  if (mOpenFailed) return false;
  Resolve();
  const std::filesystem::path file(mPath);
  std::error_code error;
  if (!file.empty() && file.has_parent_path())
    std::filesystem::create_directories(file.parent_path().parent_path(), error);
  if (!file.empty() && !error && PreparePrivateFolder(file.parent_path().string())) mFd = OpenPrivateFile(mPath);
  if (mFd >= 0) mFd = MoveAsideWhenFull(mPath, mFd, mKnownBytes);
  struct stat opened {};
  if (mFd >= 0 && fstat(mFd, &opened) == 0) {
    mDevice = static_cast<std::uint64_t>(opened.st_dev);
    mInode = static_cast<std::uint64_t>(opened.st_ino);
  }
  mOpenFailed = mFd < 0;
  return !mOpenFailed;
}

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory(std::function<LogSink()> makeSink) {
  return std::make_shared<LoggerFactory>(std::move(makeSink));
}

}  // namespace QzSSOPluginCommon
