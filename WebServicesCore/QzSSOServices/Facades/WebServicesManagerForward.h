// How the web services and UI facades reach the plug-in's client interfaces.
#pragma once

#include <memory>

#include <QzSSOServices/ISSOClient.h>
#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOClientUI.h>

#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"

namespace Quenthal {
namespace WebServices {

// Each asks the process-wide client manager for the interface (the first request of a process
// loads the plug-in) and lets go of the manager before returning: the caller then holds only the
// interface while the plug-in runs, outside every lock of this library. Empty when the plug-in
// does not offer the interface.
inline std::shared_ptr<SSOServices::ISSOClient> ObtainSSOClient() {
  return SSOClientManager::GetInstance()->GetSSOClient();
}

inline std::shared_ptr<SSOServices::ISSOClientUI> ObtainSSOClientUI() {
  return SSOClientManager::GetInstance()->GetSSOClientUI();
}

inline std::shared_ptr<SSOServices::ISSOClientModule> ObtainSSOClientModuleForFacade() {
  return SSOClientManager::GetInstance()->GetSSOClientModule();
}

}  // namespace WebServices
}  // namespace Quenthal
