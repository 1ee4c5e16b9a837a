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
int SSOClientManager::mObtainDepth = 0;
std::vector<std::shared_ptr<SSOClientManager>> SSOClientManager::mReleasedDuringObtain;

namespace {

constexpr const char* kLibraryVersionText = QZSSO_VERSION_TEXT;

// Asks the factory for one interface, loading the plug-in first when there is no factory yet.
// The caller holds mInstanceMutex.
template <typename Interface>
std::shared_ptr<Interface> AskFactoryLocked(SSOClientManager& manager,
                                            std::shared_ptr<Interface> (ISSOClientFactory::*operation)(),
                                            const wchar_t* failureMessage) {
  if (!manager.mFactory && !manager.InitializeFactory()) return nullptr;
  ISSOClientFactory& factory = *manager.mFactory;
  std::shared_ptr<Interface> result = Quenthal::SSO::CallPlugin([&] { return (factory.*operation)(); });
  if (!result) SSOClientManager::LogOrQueue(failureMessage, Quenthal::Log::kLogLevelError);
  return result;
}

template <typename Interface>
std::shared_ptr<Interface> AskFactory(SSOClientManager& manager,
                                      std::shared_ptr<Interface> (ISSOClientFactory::*operation)(),
                                      const wchar_t* failureMessage) {
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  return AskFactoryLocked(manager, operation, failureMessage);
}

// Counts a running Obtain call while the lock is held; the outermost one hands over what an
// Uninitialize released meanwhile, to be destroyed after the lock is let go.
class ObtainScope {
 public:
  explicit ObtainScope(std::vector<std::shared_ptr<SSOClientManager>>& releasedAfterUnlock)
      : mReleasedAfterUnlock(releasedAfterUnlock) {
    ++SSOClientManager::mObtainDepth;
  }
  ~ObtainScope() {
    if (--SSOClientManager::mObtainDepth == 0 && !SSOClientManager::mReleasedDuringObtain.empty()) {
      mReleasedAfterUnlock.swap(SSOClientManager::mReleasedDuringObtain);
    }
  }
  ObtainScope(const ObtainScope&) = delete;
  ObtainScope& operator=(const ObtainScope&) = delete;

 private:
  std::vector<std::shared_ptr<SSOClientManager>>& mReleasedAfterUnlock;
};

// The facades' path: no reference to the manager is taken, because none is needed. The manager
// is read from its owner under the instance lock, and Uninitialize empties the owner under that
// same lock, so the manager outlives the lock held here; an Uninitialize that the plug-in makes
// from inside this call (on this thread, the lock being recursive) leaves the manager to the
// scope above, which destroys it only after the lock is let go. This takes the lock once per
// call and touches no reference count of the manager; an atomic pointer read before the lock
// would save nothing, since the factory must be asked under the lock anyway.
template <typename Interface>
std::shared_ptr<Interface> Obtain(std::shared_ptr<Interface> (ISSOClientFactory::*operation)(),
                                  const wchar_t* failureMessage) {
  std::vector<std::shared_ptr<SSOClientManager>> releasedAfterUnlock;
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  const ObtainScope scope(releasedAfterUnlock);
  if (!SSOClientManager::mpInstance) SSOClientManager::mpInstance = std::make_shared<SSOClientManager>();
  return AskFactoryLocked(*SSOClientManager::mpInstance, operation, failureMessage);
}

constexpr const wchar_t* kNoModuleMessage =
    L"Failed to obtain ISSOClientModule. ISSOClientFactory::GetSSOClientModule returned null.";
constexpr const wchar_t* kNoServerManagerMessage =
    L"Failed to obtain ISSOServerManager. ISSOClientFactory::GetSSOServerManager returned null.";
constexpr const wchar_t* kNoClientMessage =
    L"Failed to obtain ISSOClient. ISSOClientFactory::GetSSOClient returned null.";
constexpr const wchar_t* kNoClientUIMessage =
    L"Failed to obtain ISSOClientUI. ISSOClientFactory::GetSSOClientUI returned null.";
constexpr const wchar_t* kNoClientPrivateMessage =
    L"Failed to obtain ISSOClientPrivate. ISSOClientFactory::GetSSOClientPrivate returned null.";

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
    // Called from inside an Obtain on this thread: that call is still using the manager.
    if (mObtainDepth > 0 && released) mReleasedDuringObtain.push_back(std::move(released));
  }
  // When this was the last reference, the manager and the plug-in's factory go here, outside the lock.
  return true;
}

bool SSOClientManager::InitializeFactory() {
  std::lock_guard<std::recursive_mutex> lock(mInstanceMutex);
  if (mFactory) return true;
  // The identity line names this library's file, which the plug-in's search resolves again.
  std::optional<Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo> memo(std::in_place);
  if (mIdentityLine.empty()) {
    mIdentityLine =
        Quenthal::SSO::FormatMessage(Quenthal::SSO::kIdentityMessage, Quenthal::SSO::kQzSSOServicesModuleName,
                                     StdStringUtil::CharToWString(kLibraryVersionText),
                                     StdStringUtil::CharToWString(StdGeneralUtil::GetCurrentBuildConfiguration()),
                                     StdGeneralUtil::GetModuleRealFilePath(Quenthal::SSO::kQzSSOServicesModuleName));
  }
  LogOrQueueCopy(mIdentityLine, Quenthal::Log::kLogLevelInfo);
  // Copied only when the host's list differs, which leaves the same list as copying every time
  // without copying it at every request of a manager whose load failed.
  if (mSupportFileSearchPaths != WebServicesManagerImp::mSupportFileSearchPaths) {
    mSupportFileSearchPaths = WebServicesManagerImp::mSupportFileSearchPaths;
  }
  return LoadSSOClientPlugin(memo) && mFactory != nullptr;
}

std::shared_ptr<ISSOClientModule> SSOClientManager::GetSSOClientModule() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClientModule, kNoModuleMessage);
}

std::shared_ptr<ISSOServerManager> SSOClientManager::GetSSOServerManager() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOServerManager, kNoServerManagerMessage);
}

std::shared_ptr<ISSOClient> SSOClientManager::GetSSOClient() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClient, kNoClientMessage);
}

std::shared_ptr<ISSOClientUI> SSOClientManager::GetSSOClientUI() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClientUI, kNoClientUIMessage);
}

std::shared_ptr<ISSOClientPrivate> SSOClientManager::GetSSOClientPrivate() {
  return AskFactory(*this, &ISSOClientFactory::GetSSOClientPrivate, kNoClientPrivateMessage);
}

std::shared_ptr<ISSOClientModule> SSOClientManager::ObtainSSOClientModule() {
  return Obtain(&ISSOClientFactory::GetSSOClientModule, kNoModuleMessage);
}

std::shared_ptr<ISSOServerManager> SSOClientManager::ObtainSSOServerManager() {
  return Obtain(&ISSOClientFactory::GetSSOServerManager, kNoServerManagerMessage);
}

std::shared_ptr<ISSOClient> SSOClientManager::ObtainSSOClient() {
  return Obtain(&ISSOClientFactory::GetSSOClient, kNoClientMessage);
}

std::shared_ptr<ISSOClientUI> SSOClientManager::ObtainSSOClientUI() {
  return Obtain(&ISSOClientFactory::GetSSOClientUI, kNoClientUIMessage);
}

std::shared_ptr<ISSOClientPrivate> SSOClientManager::ObtainSSOClientPrivate() {
  return Obtain(&ISSOClientFactory::GetSSOClientPrivate, kNoClientPrivateMessage);
}
