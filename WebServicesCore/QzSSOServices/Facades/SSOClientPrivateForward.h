// How the private, server and cryptor facades reach the plug-in's interfaces.
#pragma once

#include <memory>

#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOClientPrivate.h>
#include <QzSSOServices/ISSOServerManager.h>

#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"

namespace Quenthal {
namespace SSOServices {

// Each asks the process-wide client manager for the interface (the first request in the process
// loads the plug-in) and lets go of the manager before returning, so that the caller holds only
// the interface while the plug-in runs, outside every lock of the library. Empty when the
// plug-in does not offer the interface.
inline std::shared_ptr<ISSOClientPrivate> ObtainSSOClientPrivate() {
  return SSOClientManager::GetInstance()->GetSSOClientPrivate();
}

inline std::shared_ptr<ISSOServerManager> ObtainSSOServerManager() {
  return SSOClientManager::GetInstance()->GetSSOServerManager();
}

inline std::shared_ptr<ISSOClientModule> ObtainSSOClientModule() {
  return SSOClientManager::GetInstance()->GetSSOClientModule();
}

}  // namespace SSOServices
}  // namespace Quenthal
