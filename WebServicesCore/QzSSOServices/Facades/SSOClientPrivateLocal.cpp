// The private client operations that the library answers itself: where the located pieces are.
#include <mutex>

#include <QzSSOServices/SSOClientPrivate.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "WebServicesCore/QzSSOServices/Facades/WebServicesCoreUtil.h"

namespace Quenthal {
namespace SSOServices {

namespace {

namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;

using ManagerLock = std::lock_guard<std::recursive_mutex>;
using BundleQuery = std::wstring (*)(const std::wstring& bundlePath);

// The resolver's locators fill their fields on first use and take no lock of their own, so the
// manager's lock is held across the read and the location: otherwise two threads asking at once
// could both run the same first search and write the same field together. The lock is recursive,
// so this nests inside the operations that hold it for longer.
std::wstring LocatedPath(SSOClientManager& manager, std::wstring SSOPathResolver::*field,
                         bool (SSOPathResolver::*locator)()) {
  ManagerLock lock(SSOClientManager::mInstanceMutex);
  if ((manager.*field).empty()) (manager.*locator)();
  return manager.*field;
}

std::wstring LocatedSSOServerAppPath(SSOClientManager& manager) {
  return LocatedPath(manager, &SSOPathResolver::mSSOServerAppPath, &SSOPathResolver::LocateSSOServerApp);
}

// A directory inside the server application bundle; the bundle services are not asked while the
// application is not found.
std::wstring SSOServerAppDirectory(SSOClientManager& manager, BundleQuery query) {
  const std::wstring appPath = LocatedSSOServerAppPath(manager);
  return appPath.empty() ? std::wstring() : query(appPath);
}

// The same, with the manager's lock held until the result is built.
std::wstring SSOServerAppDirectoryLocked(BundleQuery query) {
  const auto manager = SSOClientManager::GetInstance();
  ManagerLock lock(SSOClientManager::mInstanceMutex);
  return SSOServerAppDirectory(*manager, query);
}

}  // namespace

std::wstring SSOClientPrivate::GetSSOServerAppPath() {
  const auto manager = SSOClientManager::GetInstance();
  return LocatedSSOServerAppPath(*manager);
}

std::wstring SSOClientPrivate::GetSSOServerAppExeDirPath() {
  const auto manager = SSOClientManager::GetInstance();
  return SSOServerAppDirectory(*manager, &StdGeneralUtil::GetBundleExecutableDirPathInBundleFile);
}

std::wstring SSOClientPrivate::GetSSOServerAppContentsPath() {
  return SSOServerAppDirectoryLocked(&StdGeneralUtil::GetBundleContentsDirPathInBundleFile);
}

std::wstring SSOClientPrivate::GetSSOServerAppFrameworksPath() {
  return SSOServerAppDirectoryLocked(&StdGeneralUtil::GetBundleFrameworksDirPathInBundleFile);
}

std::wstring SSOClientPrivate::GetSSOServerAppPluginsPath() {
  return SSOServerAppDirectoryLocked(&StdGeneralUtil::GetBundlePluginsDirPathInBundleFile);
}

std::wstring SSOClientPrivate::GetSSOServerAppResourcesPath() {
  return SSOServerAppDirectoryLocked(&StdGeneralUtil::GetBundleResourcesDirPathInBundleFile);
}

std::wstring SSOClientPrivate::GetSSOClientPluginModule() {
  const auto manager = SSOClientManager::GetInstance();
  return LocatedPath(*manager, &SSOPathResolver::mSSOClientPluginModule,
                     &SSOPathResolver::LocateSSOClientPluginCompatibleVersion);
}

std::wstring SSOClientPrivate::GetOpenSslModule() {
  const auto manager = SSOClientManager::GetInstance();
  return LocatedPath(*manager, &SSOPathResolver::mOpenSslModule,
                     &SSOPathResolver::LocateOpenSslModuleCompatibleVersion);
}

std::wstring SSOClientPrivate::GetSSOClientConfigFile() {
  const auto manager = SSOClientManager::GetInstance();
  return LocatedPath(*manager, &SSOPathResolver::mClientConfigFile, &SSOPathResolver::LocateClientConfigFile);
}

std::wstring SSOClientPrivate::GetSSOClientConfigFileOverride() {
  const auto manager = SSOClientManager::GetInstance();
  // Only so that the read never meets a half-written value from another thread's setter.
  ManagerLock lock(SSOClientManager::mInstanceMutex);
  return manager->mClientConfigFileOverride;
}

void SSOClientPrivate::SetSSOClientConfigFileOverride(std::wstring path) {
  const auto manager = SSOClientManager::GetInstance();
  // The override empties the located config file; a location running on another thread must not
  // see that half done.
  ManagerLock lock(SSOClientManager::mInstanceMutex);
  manager->SetClientConfigFileOverride(path);
}

bool SSOClientPrivate::ExpandPathVariables(std::wstring& path) {
  const auto manager = SSOClientManager::GetInstance();
  ManagerLock lock(SSOClientManager::mInstanceMutex);
  manager->ExpandPathVariables(path);
  return true;
}

std::wstring SSOClientPrivate::GetModuleDirPath(const std::wstring& moduleFileName) {
  const auto manager = SSOClientManager::GetInstance();
  ManagerLock lock(SSOClientManager::mInstanceMutex);
  return StdGeneralUtil::GetModuleDirPath(moduleFileName);
}

std::wstring SSOClientPrivate::GetLogFile() { return Quenthal::WebServices::WebServicesCoreUtil::GetLogFile(); }

}  // namespace SSOServices
}  // namespace Quenthal
