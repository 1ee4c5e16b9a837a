// The plug-in load sequence: open the module, obtain the factory, hand over the server
// application and take the plug-in's logger.
#include <dlfcn.h>

#include <string>

#include <QzSSOServices/ILogger.h>
#include <QzSSOServices/ISSOClientFactory.h>
#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOServerManager.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOPluginCall.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"

using Quenthal::Log::kLogLevelError;
using Quenthal::Log::kLogLevelInfo;
using Quenthal::SSO::CallPlugin;
using Quenthal::SSO::FormatMessage;
using Quenthal::SSOServices::ISSOClientFactory;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

namespace {

constexpr const char* kFactoryEntryPointSymbol = "_Z19GetSSOClientFactoryv";
using FactoryEntryPoint = std::shared_ptr<ISSOClientFactory> (*)();

constexpr const wchar_t* kModuleNotFoundMessage = L"Client plugin module not found: %1%";
constexpr const wchar_t* kLoadingModuleMessage = L"Dynamically loading client plugin module %1%";
constexpr const wchar_t* kLoadFailedMessage = L"Failed to load client plugin module %1%. Error: %2%";
constexpr const wchar_t* kLoadedModuleMessage = L"Successfully loaded client plugin module %1%";
constexpr const wchar_t* kGettingEntryPointMessage = L"Getting factory proc from client plugin module %1%";
constexpr const wchar_t* kEntryPointMissingMessage =
    L"Failed to get factory proc from client plugin module %1%. Error: %2%";
constexpr const wchar_t* kGettingFactoryMessage = L"Getting factory from client plugin module %1%";
// The error of a module path that names something other than a regular file.
constexpr const wchar_t* kNotARegularFileError = L"not a regular file";

// The dynamic loader's last error, "Unkown" when it has none.
std::wstring LoaderError() {
  const char* error = dlerror();
  return StdStringUtil::CharToWString(std::string(error != nullptr ? error : "Unkown"));
}

void LogMessage(const wchar_t* messageTemplate, const std::wstring& argument, Quenthal::Log::LogLevel level) {
  SSOClientManager::LogOrQueue(FormatMessage(messageTemplate, argument), level);
}

}  // namespace

std::wstring SSOClientManager::LocateTrustedPluginModule() {
  const Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo memo;
  if (mSSOClientPluginModule.empty()) LocateSSOClientPluginCompatibleVersion();
  const std::wstring modulePath = mSSOClientPluginModule;
  // A status query that fails is logged by the resolver and counts as nothing there, like in
  // every search: the module cannot be opened either way.
  if (modulePath.empty() || !QueryTrustedPath(modulePath)) {
    LogMessage(kModuleNotFoundMessage, modulePath, kLogLevelError);
    WriteQueuedLogs();
    return std::wstring();
  }
  return modulePath;
}

bool SSOClientManager::LoadSSOClientPlugin() {
  std::optional<Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo> memo(std::in_place);
  return LoadSSOClientPlugin(memo);
}

bool SSOClientManager::LoadSSOClientPlugin(std::optional<Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo>& memo) {
  std::lock_guard<std::recursive_mutex> lock(mInstanceMutex);
  if (mModuleHandle != nullptr) return true;
  if (mPluginLoadState == LoadFailed) return false;
  mPluginLoadState = LoadFailed;

  const std::wstring modulePath = LocateTrustedPluginModule();
  if (modulePath.empty()) return false;

  LogMessage(kLoadingModuleMessage, modulePath, kLogLevelInfo);
  // The loader opens whatever it is given and would wait for ever, with the instance lock held,
  // on a FIFO; only a regular file is handed to it. A FIFO put in its place between this test
  // and dlopen is not caught: the loader takes a path, not a descriptor.
  if (!StdGeneralUtil::IsRegularFile(modulePath)) {
    SSOClientManager::LogOrQueue(FormatMessage(kLoadFailedMessage, modulePath, kNotARegularFileError), kLogLevelError);
    return false;
  }
  memo.reset();
  // Local binding: the plug-in's symbols stay out of the process's global scope, so that they
  // cannot stand in for those of modules loaded later.
  dlerror();
  mModuleHandle = dlopen(StdStringUtil::WcharToString(modulePath).c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (mModuleHandle == nullptr) {
    SSOClientManager::LogOrQueue(FormatMessage(kLoadFailedMessage, modulePath, LoaderError()), kLogLevelError);
    return false;
  }

  const std::wstring loadedPath = StdGeneralUtil::GetModuleFilePath(GetSSOClientPluginModuleName());
  LogMessage(kLoadedModuleMessage, loadedPath, kLogLevelInfo);
  LogMessage(kGettingEntryPointMessage, loadedPath, kLogLevelInfo);
  dlerror();
  void* entryPointAddress = dlsym(mModuleHandle, kFactoryEntryPointSymbol);
  if (entryPointAddress == nullptr) {
    // The module stays open: it is never unloaded.
    SSOClientManager::LogOrQueue(FormatMessage(kEntryPointMissingMessage, loadedPath, LoaderError()), kLogLevelError);
    return false;
  }

  LogMessage(kGettingFactoryMessage, loadedPath, kLogLevelInfo);
  const auto entryPoint = reinterpret_cast<FactoryEntryPoint>(entryPointAddress);
  mFactory = CallPlugin([&] { return entryPoint(); });
  if (!mFactory) return false;
  ISSOClientFactory& factory = *mFactory;

  auto serverManager = CallPlugin([&] { return factory.GetSSOServerManager(); });
  if (serverManager) {
    if (mSSOServerAppPath.empty()) LocateSSOServerApp();
    const std::wstring appPath = mSSOServerAppPath;
    const std::wstring executablePath = GetSSOServerAppExeFile();
    CallPlugin([&] { serverManager->SetSSOServerAppFiles(appPath.c_str(), executablePath.c_str()); });
  }

  auto loggerFactory = CallPlugin([&] { return factory.GetLoggerFactory(); });
  if (loggerFactory) {
    _logger = CallPlugin([&] { return loggerFactory->GetLogger(Quenthal::SSO::kQzSSOServicesModuleName); });
    WriteQueuedLogs();
  }

  if (serverManager) {
    const SSOClientConfig::SSOServer& server = mClientConfig.ssoServer;
    CallPlugin([&] { serverManager->SetSSOServerName(server.processName.c_str()); });
    CallPlugin([&] { serverManager->SetSSOEventServerName(server.serverName.c_str()); });
  }

  // The module is asked once for its module interface, which it may use to finish setting up.
  CallPlugin([&] { return factory.GetSSOClientModule(); });

  mPluginLoadState = Loaded;
  return true;
}
