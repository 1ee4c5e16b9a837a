// Direct control over the SSO server process, and the registry of the host's RSA cryptor.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QzSSOServices/IRsaCryptor.h>
#include <QzSSOServices/QzSSOServicesExport.h>

namespace Quenthal {
namespace SSOServices {

// Static operations that forward to the plug-in's server manager. Without the plug-in each
// returns 0 or false and leaves buffers and process identifiers untouched. The library neither
// waits nor measures time: timeouts reach the plug-in as counts of milliseconds.
class QZSSO_API SSOServerManager {
 public:
  SSOServerManager() = delete;

  // The server application bundle and its executable as the plug-in knows them, by the
  // truncating copy: a null buffer gives the length; a size below 1 gives 0; otherwise a
  // terminated, possibly shortened copy and the number of characters stored.
  static int GetSSOServerAppFile(wchar_t* buffer, int size);
  static int GetSSOServerAppExeFile(wchar_t* buffer, int size);

  static bool StartSSOServerProcess(std::chrono::milliseconds timeout, std::int64_t& processId);
  static bool IsSSOServerProcessRunning();
  // The plug-in may report the running process's identifier.
  static bool IsSSOServerProcessRunning(std::int64_t& processId);
  static bool IsSSOServerProcessReady();
  static bool QuitSSOServerProcess(std::chrono::milliseconds timeout);
  static bool QuitAllSSOServerProcesses(std::chrono::milliseconds timeout);
};

// The cryptor lives in the plug-in, not here: without the plug-in SetRsaCryptor keeps nothing
// and GetRsaCryptor gives an empty pointer.
class QZSSO_API SSOServicesManager {
 public:
  SSOServicesManager() = delete;

  static void SetRsaCryptor(std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor);
  static std::shared_ptr<Quenthal::WebServices::IRsaCryptor> GetRsaCryptor();
};

}  // namespace SSOServices
}  // namespace Quenthal
