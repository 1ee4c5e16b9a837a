// The process-wide object through which every public entry point reaches the client plug-in.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QzSSOServices/WebServicesTypes.h>

#include "Shared/StdUtil/StdLookupMemo.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

namespace Quenthal {
namespace SSOServices {
class ISSOClientFactory;
class ISSOClientModule;
class ISSOServerManager;
class ISSOClient;
class ISSOClientUI;
class ISSOClientPrivate;
}  // namespace SSOServices
namespace Log {
class ILogger;
}
}  // namespace Quenthal

// The plug-in's logger once the load sequence has obtained it; empty before. Nothing in the
// library empties it again, so it outlives every client manager.
extern std::shared_ptr<Quenthal::Log::ILogger> _logger;

// Loads the plug-in at most once per manager, on the first interface request, and hands out its
// interfaces, asking the factory afresh each time. Also the library's log sink: messages wait in
// a queue until the plug-in's logger exists.
class SSOClientManager : public SSOPathResolver {
 public:
  SSOClientManager();
  ~SSOClientManager();

  static std::shared_ptr<SSOClientManager> GetInstance();
  // Drops the process-wide reference; the manager goes when the last copy goes.
  static bool Uninitialize();

  // What the facades call: the interface from the process-wide manager, created if needed, with
  // one acquisition of the instance lock for the read of the instance, the plug-in load when no
  // factory exists yet and the factory call. Empty when the plug-in does not offer it.
  static std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> ObtainSSOClientModule();
  static std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> ObtainSSOServerManager();
  static std::shared_ptr<Quenthal::SSOServices::ISSOClient> ObtainSSOClient();
  static std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> ObtainSSOClientUI();
  static std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> ObtainSSOClientPrivate();

  // Passes the message to the plug-in's logger, or queues it while there is none; an error is
  // then also written to the console at once.
  static void LogOrQueue(std::wstring message, Quenthal::Log::LogLevel level);
  // The same for a text that the caller keeps, such as the identity line logged at every request
  // of a manager without a plug-in: a full queue then takes it without an allocation.
  static void LogOrQueueCopy(const std::wstring& message, Quenthal::Log::LogLevel level);
  // Hands the queue to the logger, or prints it when there is none, and empties it.
  static void WriteQueuedLogs();

  bool InitializeFactory();
  bool LoadSSOClientPlugin();
  // The same within the caller's lookup memo, which ends before the plug-in module is opened:
  // what the plug-in's code may change is then seen afresh.
  bool LoadSSOClientPlugin(std::optional<Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo>& memo);
  // The chosen plug-in module when it is there and trusted; "" (logged) otherwise.
  std::wstring LocateTrustedPluginModule();

  std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> GetSSOClientModule();
  std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> GetSSOServerManager();
  std::shared_ptr<Quenthal::SSOServices::ISSOClient> GetSSOClient();
  std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> GetSSOClientUI();
  std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> GetSSOClientPrivate();

  void* mModuleHandle = nullptr;
  std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> mFactory;
  ClientConfigLoadState mPluginLoadState = NotLoaded;
  // The identity line, worked out on the first request: its texts cannot change while the
  // library is loaded, and a manager without a plug-in logs it again at every request.
  std::wstring mIdentityLine;

  // The owner of the process-wide manager. The Obtain operations use the manager it holds
  // without a reference of their own, which is safe only under mInstanceMutex: Uninitialize
  // empties it under the same lock, so a manager seen there lives until the lock is let go.
  static std::shared_ptr<SSOClientManager> mpInstance;
  static std::recursive_mutex mInstanceMutex;
  // How many Obtain calls of the thread that holds mInstanceMutex are running (the plug-in may
  // call back into the library from its factory or logger). While any is, Uninitialize leaves
  // the manager it releases here, and the outermost Obtain destroys it once the lock is let go.
  static int mObtainDepth;
  static std::vector<std::shared_ptr<SSOClientManager>> mReleasedDuringObtain;
  static std::list<std::pair<std::wstring, Quenthal::Log::LogLevel>> mLogs;

  // The queue holds at most this many messages; a failed load adds an identity line on every
  // interface request, and without a bound the queue would grow for the life of the process.
  static constexpr std::size_t kMaxQueuedLogs = 1000;
  // Messages left out of the queue since it was last written; reported by WriteQueuedLogs.
  static std::size_t mDroppedLogCount;
};
