// Direct control over the SSO server process, forwarded to the plug-in's server manager.
#include <QzSSOServices/SSOServerManager.h>

#include "WebServicesCore/Common/CopyOut.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOServerManager;

namespace Quenthal {
namespace SSOServices {

int SSOServerManager::GetSSOServerAppFile(wchar_t* buffer, int size) {
  const auto serverManager = ObtainSSOServerManager();
  if (!serverManager) return 0;
  return Quenthal::WebServices::CopyOutTruncating(serverManager->GetSSOServerAppFile(), buffer, size);
}

int SSOServerManager::GetSSOServerAppExeFile(wchar_t* buffer, int size) {
  const auto serverManager = ObtainSSOServerManager();
  if (!serverManager) return 0;
  return Quenthal::WebServices::CopyOutTruncating(serverManager->GetSSOServerAppExeFile(), buffer, size);
}

bool SSOServerManager::StartSSOServerProcess(std::chrono::milliseconds timeout, std::int64_t& processId) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->StartSSOServerProcess(timeout.count(), processId) : false;
}

bool SSOServerManager::IsSSOServerProcessRunning() {
  std::int64_t discardedProcessId = 0;
  return IsSSOServerProcessRunning(discardedProcessId);
}

bool SSOServerManager::IsSSOServerProcessRunning(std::int64_t& processId) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->IsSSOServerProcessRunning(processId) : false;
}

bool SSOServerManager::IsSSOServerProcessReady() {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->IsSSOServerProcessReady() : false;
}

bool SSOServerManager::QuitSSOServerProcess(std::chrono::milliseconds timeout) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->QuitSSOServerProcess(timeout.count()) : false;
}

bool SSOServerManager::QuitAllSSOServerProcesses(std::chrono::milliseconds timeout) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->QuitAllSSOServerProcesses(timeout.count()) : false;
}

}  // namespace SSOServices
}  // namespace Quenthal
