// The factory a plug-in's entry point returns, and the entry point itself.
#pragma once

#include <memory>

#include <QzSSOServices/ILogger.h>
#include <QzSSOServices/QzSSOServicesExport.h>

namespace Quenthal {
namespace SSOServices {

class ISSOClientModule;
class ISSOClient;
class ISSOClientUI;
class ISSOClientPrivate;
class ISSOServerManager;

// Operations sit at fixed slots; the destructor takes slots 0 and 1. The library asks afresh on
// every request and never caches a result; an empty result means "not offered".
class ISSOClientFactory {
 public:
  virtual ~ISSOClientFactory() {}
  virtual std::shared_ptr<Quenthal::Log::ILoggerFactory> GetLoggerFactory() = 0;  // slot 2
  virtual std::shared_ptr<ISSOClientModule> GetSSOClientModule() = 0;             // slot 3
  virtual std::shared_ptr<ISSOClient> GetSSOClient() = 0;                         // slot 4
  virtual std::shared_ptr<ISSOClientUI> GetSSOClientUI() = 0;                     // slot 5
  virtual std::shared_ptr<ISSOClientPrivate> GetSSOClientPrivate() = 0;           // slot 6
  virtual std::shared_ptr<ISSOServerManager> GetSSOServerManager() = 0;           // slot 7
};

}  // namespace SSOServices
}  // namespace Quenthal

// The plug-in's entry point, found by its symbol "_Z19GetSSOClientFactoryv". An empty result
// makes the load fail.
QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory();
