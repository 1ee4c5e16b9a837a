// How every facade reaches the plug-in's interfaces.
#pragma once

#include <memory>

#include <QzSSOServices/ISSOClient.h>
#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOClientPrivate.h>
#include <QzSSOServices/ISSOClientUI.h>
#include <QzSSOServices/ISSOServerManager.h>

#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"

namespace Quenthal {
namespace SSO {

// Each asks the process-wide client manager for the interface (the first request of a process
// loads the plug-in) and holds nothing of the manager after returning: the caller then holds only
// the interface while the plug-in runs, outside every lock of this library. Empty when the
// plug-in does not offer the interface.
inline std::shared_ptr<SSOServices::ISSOClient> ObtainSSOClient() { return SSOClientManager::ObtainSSOClient(); }

inline std::shared_ptr<SSOServices::ISSOClientUI> ObtainSSOClientUI() { return SSOClientManager::ObtainSSOClientUI(); }

inline std::shared_ptr<SSOServices::ISSOClientModule> ObtainSSOClientModule() {
  return SSOClientManager::ObtainSSOClientModule();
}

inline std::shared_ptr<SSOServices::ISSOClientPrivate> ObtainSSOClientPrivate() {
  return SSOClientManager::ObtainSSOClientPrivate();
}

inline std::shared_ptr<SSOServices::ISSOServerManager> ObtainSSOServerManager() {
  return SSOClientManager::ObtainSSOServerManager();
}

}  // namespace SSO
}  // namespace Quenthal
