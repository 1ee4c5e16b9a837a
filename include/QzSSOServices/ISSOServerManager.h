// The plug-in's manager of the SSO server process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Quenthal {
namespace SSOServices {

// Operations sit at fixed slots; the destructor takes slots 0 and 1. Durations are counts of
// milliseconds; process identifiers are signed 64-bit.
class ISSOServerManager {
 public:
  virtual ~ISSOServerManager() {}
  // slot 2: reserved
  virtual void Reserved2() = 0;
  // slot 3: the located server application bundle and its executable (either may be "")
  virtual void SetSSOServerAppFiles(const wchar_t* appBundlePath, const wchar_t* executablePath) = 0;
  // slot 4
  virtual std::wstring GetSSOServerAppFile() = 0;
  // slot 5
  virtual std::wstring GetSSOServerAppExeFile() = 0;
  // slot 6: reserved
  virtual void Reserved6() = 0;
  // slot 7: UTF-8
  virtual void SetSSOServerName(const char* processName) = 0;
  // slot 8
  virtual int GetSSOServerName(char* buffer, int capacity) = 0;
  // slot 9: UTF-8
  virtual void SetSSOEventServerName(const char* serverName) = 0;
  // slot 10
  virtual int GetSSOEventServerName(char* buffer, int capacity) = 0;
  // slot 11
  virtual bool StartSSOServerProcess(std::int64_t timeoutMilliseconds, std::int64_t& processId) = 0;
  // slot 12
  virtual bool StartSSOServerProcess(const std::vector<std::string>& arguments, std::int64_t timeoutMilliseconds,
                                     std::int64_t& processId) = 0;
  // slot 13
  virtual bool GetSSOServerProcessArguments(std::vector<std::string>& arguments) = 0;
  // slot 14
  virtual void SetSSOServerProcessArguments(const std::vector<std::string>& arguments) = 0;
  // slot 15
  virtual bool IsSSOServerProcessRunning(std::int64_t& processId) = 0;
  // slot 16
  virtual bool IsSSOServerProcessReady() = 0;
  // slot 17
  virtual bool QuitSSOServerProcess(std::int64_t timeoutMilliseconds) = 0;
  // slot 18
  virtual bool QuitAllSSOServerProcesses(std::int64_t timeoutMilliseconds) = 0;
};

}  // namespace SSOServices
}  // namespace Quenthal
