// A plug-in's log: lines in the file that SSOClientPrivate::GetLogFile names, and the loggers the
// library writes through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QzSSOServices/ILogger.h>

namespace QzSSOPluginCommon {

// One line each: time, level, source and message. The file is named by the library that loaded
// the plug-in, asked once, and opened on the first line with its folder; a log that cannot be
// written drops its lines rather than disturb the caller. The file is created 0600 in a folder of
// 0700, a looser one of the user's is tightened and anything else in their place (another user's,
// a link) set aside and replaced. Never write a secret all the same: the person's own tools, and
// whoever they send the log to, read it.
//
// A log that has reached kLogFileMaxBytes is moved aside to "<file>.1", replacing the one before,
// and a new one begun: hosts that start many times a day (a credential helper per git command)
// would otherwise fill the disk over the months.
constexpr std::int64_t kLogFileMaxBytes = 8 * 1024 * 1024;

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void Write(Quenthal::Log::LogLevel level, const std::string& source, const std::string& message);
  // The file's path in UTF-8; "" when the library names none.
  std::string Path();

 private:
  void Resolve();
  bool Open();

  std::mutex mMutex;
  std::string mPath;
  bool mResolved = false;
  int mFd = -1;
  bool mOpenFailed = false;
  // The file's size as this process knows it: other processes append too, so it is read again
  // from the file before anything is moved aside.
  std::int64_t mKnownBytes = 0;
  // The open file's identity: another process's rotation, or the person, may take the name away
  // from it, and lines written to it then go to the old log or nowhere.
  std::uint64_t mDevice = 0;
  std::uint64_t mInode = 0;
};

// The Unix time as a line of the log begins with it, in UTC: 2026-12-25T14:05:09Z.
std::string UtcTime(std::int64_t unixSeconds);

// Where one logger's lines go: the level, the logger's module name and the message, in UTF-8.
using LogSink = std::function<void(Quenthal::Log::LogLevel, const std::string&, const std::string&)>;

// A factory whose each new logger sends its lines to the sink that makeSink gives it.
std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory(std::function<LogSink()> makeSink);

}  // namespace QzSSOPluginCommon
