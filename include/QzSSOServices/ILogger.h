// The plug-in's logger, through which the library's messages reach the plug-in's log.
#pragma once

#include <memory>
#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace Log {

// Operations sit at fixed slots; the destructor takes slots 0 and 1.
class ILogger {
 public:
  virtual ~ILogger() {}
  // slots 2 to 10: reserved; the library never calls them
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  // slot 11: one message, a NUL-terminated wide text
  virtual void Log(const wchar_t* message, LogLevel level) = 0;
};

class ILoggerFactory {
 public:
  virtual ~ILoggerFactory() {}
  // slot 2: the logger for the named module; the library asks for "QzSSOServices"
  virtual std::shared_ptr<ILogger> GetLogger(const std::wstring& moduleName) = 0;
};

}  // namespace Log
}  // namespace Quenthal
