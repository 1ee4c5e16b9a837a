// Snapshots of the client manager's location and load state, and the observer of its messages.
#include <QzSSOServices/SSOServicesDiagnostics.h>

#include <mutex>
#include <utility>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "WebServicesCore/QzSSOServices/Diagnostics/SSOMessageObserver.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"

namespace Quenthal {
namespace SSOServices {

namespace {

// Both guarded by SSOClientManager::mInstanceMutex, the lock the log sink holds when it calls
// the hook, so that observing costs the sink no lock of its own.
bool gObserving = false;
std::vector<SSOServicesDiagnostics::Message> gObservedMessages;

SSOServicesDiagnostics::LoadState ToLoadState(ClientConfigLoadState state) {
  switch (state) {
    case Loaded:
      return SSOServicesDiagnostics::LoadState::kLoaded;
    case LoadFailed:
      return SSOServicesDiagnostics::LoadState::kFailed;
    case NotLoaded:
      break;
  }
  return SSOServicesDiagnostics::LoadState::kNotAttempted;
}

SSOServicesDiagnostics::ClientSettings ToSettings(const SSOClientConfig& config) {
  SSOServicesDiagnostics::ClientSettings settings;
  settings.appName = config.ssoServer.appName;
  settings.exeName = config.ssoServer.exeName;
  settings.searchPaths = config.ssoServer.searchPaths;
  settings.processName = config.ssoServer.processName;
  settings.serverName = config.ssoServer.serverName;
  settings.bundleId = config.ssoServer.bundleId;
  settings.versionCompatibilityConfigFilePath = config.ssoServer.versionCompatibilityConfigFilePath;
  settings.openSslModuleName = config.openSslModuleName;
  settings.openSslModulePath = config.openSslModulePath;
  return settings;
}

std::vector<SSOServicesDiagnostics::CompatibilityEntry> ToEntries(const std::vector<CompatibilityVerdict>& verdicts) {
  std::vector<SSOServicesDiagnostics::CompatibilityEntry> entries;
  entries.reserve(verdicts.size());
  for (const CompatibilityVerdict& verdict : verdicts) {
    SSOServicesDiagnostics::CompatibilityEntry entry;
    entry.file = verdict.file;
    entry.key = verdict.key;
    entry.module = verdict.module;
    entry.modulePath = verdict.modulePath;
    entry.version = verdict.version;
    entry.range = verdict.range;
    entry.compatible = verdict.compatible;
    entry.chosen = verdict.chosen;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

SSOServicesDiagnostics::Snapshot SSOServicesDiagnostics::GetSnapshot() {
  const std::shared_ptr<SSOClientManager> manager = SSOClientManager::GetInstance();
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  Snapshot snapshot;
  snapshot.libraryVersion = QZSSO_VERSION_TEXT;
  snapshot.libraryFile = StdUtil::StdGeneralUtil::GetModuleRealFilePath(SSO::kQzSSOServicesModuleName);
  snapshot.supportFileSearchPaths = manager->mSupportFileSearchPaths;
  snapshot.clientConfigFileOverride = manager->mClientConfigFileOverride;
  snapshot.clientConfigFile = manager->mClientConfigFile;
  snapshot.clientConfigLoadState = ToLoadState(manager->mClientConfigLoadState);
  snapshot.clientSettings = ToSettings(manager->mClientConfig);
  snapshot.ssoServerAppPath = manager->mSSOServerAppPath;
  // Asked of the bundle directly: the resolver's own getter would start a search when the
  // application has not been found, and a snapshot must not change what it reports.
  if (!snapshot.ssoServerAppPath.empty()) {
    snapshot.ssoServerAppExeFile =
        StdUtil::StdGeneralUtil::GetBundleExecutableFilePathInBundleFile(snapshot.ssoServerAppPath);
  }
  snapshot.versionCompatibilityFile = manager->mVersionCompatibilityFile;
  snapshot.localVersionCompatibilityFile = manager->mLocalVersionCompatibilityFile;
  snapshot.compatibilityEntries = ToEntries(manager->mCompatibilityVerdicts);
  for (const auto& choice : manager->mCompatibilityChoiceFiles) {
    snapshot.compatibilityChoices.push_back(CompatibilityChoice{choice.first, choice.second});
  }
  snapshot.ssoClientPluginModule = manager->mSSOClientPluginModule;
  snapshot.openSslModule = manager->mOpenSslModule;
  snapshot.pluginLoadState = ToLoadState(manager->mPluginLoadState);
  return snapshot;
}

void SSOServicesDiagnostics::StartObservingMessages() {
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  gObservedMessages.clear();
  gObserving = true;
}

void SSOServicesDiagnostics::StopObservingMessages() {
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  gObserving = false;
}

std::vector<SSOServicesDiagnostics::Message> SSOServicesDiagnostics::GetObservedMessages() {
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  return gObservedMessages;
}

}  // namespace SSOServices

namespace SSO {

void ObserveLoggedMessage(const std::wstring& message, Quenthal::Log::LogLevel level) {
  if (!SSOServices::gObserving) return;
  SSOServices::gObservedMessages.push_back(SSOServices::SSOServicesDiagnostics::Message{message, level});
}

}  // namespace SSO
}  // namespace Quenthal
