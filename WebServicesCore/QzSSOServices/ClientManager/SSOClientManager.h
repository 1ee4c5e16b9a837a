// The process-wide object through which every public entry point reaches the client plug-in.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QzSSOServices/WebServicesTypes.h>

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

  // Passes the message to the plug-in's logger, or queues it while there is none; an error is
  // then also written to the console at once.
  static void LogOrQueue(std::wstring message, Quenthal::Log::LogLevel level);
  // Hands the queue to the logger, or prints it when there is none, and empties it.
  static void WriteQueuedLogs();

  bool InitializeFactory();
  bool LoadSSOClientPlugin();

  std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> GetSSOClientModule();
  std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> GetSSOServerManager();
  std::shared_ptr<Quenthal::SSOServices::ISSOClient> GetSSOClient();
  std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> GetSSOClientUI();
  std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> GetSSOClientPrivate();

  void* mModuleHandle = nullptr;
  std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> mFactory;
  ClientConfigLoadState mPluginLoadState = NotLoaded;

  static std::shared_ptr<SSOClientManager> mpInstance;
  static std::recursive_mutex mInstanceMutex;
  static std::list<std::pair<std::wstring, Quenthal::Log::LogLevel>> mLogs;

  // The queue holds at most this many messages; a failed load adds an identity line on every
  // interface request, and without a bound the queue would grow for the life of the process.
  static constexpr std::size_t kMaxQueuedLogs = 1000;
  // Messages left out of the queue since it was last written; reported by WriteQueuedLogs.
  static std::size_t mDroppedLogCount;
};
