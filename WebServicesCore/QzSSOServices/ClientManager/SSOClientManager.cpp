// Creation and release of the client manager, and the five interface getters.
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"

#include <utility>

#include <QzSSOServices/ISSOClientFactory.h>
#include <QzSSOServices/WebServicesManagerImp.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManagerMessages.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOPluginCall.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"

using Quenthal::SSOServices::ISSOClient;
using Quenthal::SSOServices::ISSOClientFactory;
using Quenthal::SSOServices::ISSOClientModule;
using Quenthal::SSOServices::ISSOClientPrivate;
using Quenthal::SSOServices::ISSOClientUI;
using Quenthal::SSOServices::ISSOServerManager;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

std::shared_ptr<SSOClientManager> SSOClientManager::mpInstance;
std::recursive_mutex SSOClientManager::mInstanceMutex;

namespace {

constexpr const char* kLibraryVersionText = QZSSO_VERSION_TEXT;

// Asks the factory for one interface, loading the plug-in first when there is no factory yet.
template <typename Interface>
std::shared_ptr<Interface> AskFactory(SSOClientManager& manager,
                                      std::shared_ptr<Interface> (ISSOClientFactory::*operation)(),
                                      const wchar_t* failureMessage) {
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  if (!manager.InitializeFactory()) return nullptr;
  ISSOClientFactory& factory = *manager.mFactory;
  std::shared_ptr<Interface> result = Quenthal::SSO::CallPlugin([&] { return (factory.*operation)(); });
  if (!result) SSOClientManager::LogOrQueue(failureMessage, Quenthal::Log::kLogLevelError);
  return result;
}

}  // namespace

SSOClientManager::SSOClientManager()
    : SSOPathResolver(
          Quenthal::StdUtil::StdVersion(kLibraryVersionText),
          [](std::wstring message, Quenthal::Log::LogLevel level) { LogOrQueue(std::move(message), level); }) {}

// The factory goes before the resolver; the module stays loaded, the logger and the queue stay.
SSOClientManager::~SSOClientManager() = default;

// Reads and creates under the lock, so that a host calling Uninitialize on another thread cannot
// race with the read.
std::shared_ptr<SSOClientManager> SSOClientManager::GetInstance() {
  std::lock_guard<std::recursive_mutex> lock(mInstanceMutex);
  if (!mpInstance) mpInstance = std::make_shared<SSOClientManager>();
  return mpInstance;
}

bool SSOClientManager::Uninitialize() {
  std::shared_ptr<SSOClientManager> released;
  {
    std::lock_guard<std::recursive_mutex> lock(mInstanceMutex);
    released.swap(mpInstance);
  }
  // When this was the last reference, the manager and the plug-in's factory go here, outside the lock.
  return true;
}

bool SSOClientManager::InitializeFactory() {
  std::lock_guard<std::recursive_mutex> lock(mInstanceMutex);
  if (mFactory) return true;
  LogOrQueue(
      Quenthal::SSO::FormatMessage(Quenthal::SSO::kIdentityMessage, Quenthal::SSO::kQzSSOServicesModuleName,
                                   StdStringUtil::CharToWString(kLibraryVersionText),
                                   StdStringUtil::CharToWString(StdGeneralUtil::GetCurrentBuildConfiguration()),
                                   StdGeneralUtil::GetModuleRealFilePath(Quenthal::SSO::kQzSSOServicesModuleName)),
      Quenthal::Log::kLogLevelInfo);
  mSupportFileSearchPaths = WebServicesManagerImp::GetSupportFileSearchPathsList();
  return LoadSSOClientPlugin() && mFactory != nullptr;
}

std::shared_ptr<ISSOClientModule> SSOClientManager::GetSSOClientModule() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClientModule,
                    L"Failed to obtain ISSOClientModule. ISSOClientFactory::GetSSOClientModule returned null.");
}

std::shared_ptr<ISSOServerManager> SSOClientManager::GetSSOServerManager() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOServerManager,
                    L"Failed to obtain ISSOServerManager. ISSOClientFactory::GetSSOServerManager returned null.");
}

std::shared_ptr<ISSOClient> SSOClientManager::GetSSOClient() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClient,
                    L"Failed to obtain ISSOClient. ISSOClientFactory::GetSSOClient returned null.");
}

std::shared_ptr<ISSOClientUI> SSOClientManager::GetSSOClientUI() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClientUI,
                    L"Failed to obtain ISSOClientUI. ISSOClientFactory::GetSSOClientUI returned null.");
}

std::shared_ptr<ISSOClientPrivate> SSOClientManager::GetSSOClientPrivate() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClientPrivate,
                    L"Failed to obtain ISSOClientPrivate. ISSOClientFactory::GetSSOClientPrivate returned null.");
}
