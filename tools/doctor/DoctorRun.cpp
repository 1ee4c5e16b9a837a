// Drives the library through its public API in the order a host does, then asks it what it did.
#include "DoctorRun.h"

#include <filesystem>
#include <system_error>

#include <QzSSOServices/QzSSOServices.h>

#include "DoctorText.h"

namespace QzSSODoctor {

namespace {

using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::SSOServices::SSOServerManager;
using Quenthal::SSOServices::SSOServicesDiagnostics;
using Quenthal::WebServices::WebServicesManager;
using Diagnostics = SSOServicesDiagnostics;
using LoadState = SSOServicesDiagnostics::LoadState;

constexpr int kTextCapacity = 4096;
// The message with which the library begins each search for the server application; its
// further lines are the directories searched.
constexpr const wchar_t* kServerAppSearchPrefix = L"Searching for SSO server app ";

bool ExistsOnDisk(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(ToUtf8(path)), error);
}

std::wstring WideText(int (*getter)(wchar_t*, int)) {
  std::wstring text(kTextCapacity, L'\0');
  const int stored = getter(&text[0], kTextCapacity);
  text.resize(stored > 0 ? std::min(static_cast<std::size_t>(stored), text.size()) : 0);
  return text.c_str();
}

std::string NarrowText(int (*getter)(char*, int)) {
  std::string text(kTextCapacity, '\0');
  const int stored = getter(&text[0], kTextCapacity);
  text.resize(stored > 0 ? std::min(static_cast<std::size_t>(stored), text.size()) : 0);
  return text.c_str();
}

LiveAnswers AskPlugin(const WebServicesManager& manager) {
  LiveAnswers live;
  live.signedIn = manager.IsLoggedIn();
  std::wstring userName(kTextCapacity, L'\0');
  const int stored = manager.GetUserName(&userName[0], kTextCapacity);
  live.userName = stored > 0 ? userName.c_str() : L"";
  live.tokenExpiry = manager.GetTokenExpiryDate();
  live.oauth2TokenExpiry = manager.GetOAuth2TokenExpiryDate();
  live.productName = SSOClientPrivate::GetProductName();
  live.serverProcessName = NarrowText(&SSOClientPrivate::GetSSOServerName);
  live.eventServerName = NarrowText(&SSOClientPrivate::GetSSOEventServerName);
  live.serverAppFile = WideText(&SSOServerManager::GetSSOServerAppFile);
  live.serverAppExeFile = WideText(&SSOServerManager::GetSSOServerAppExeFile);
  live.serverRunning = SSOServerManager::IsSSOServerProcessRunning();
  return live;
}

std::vector<std::wstring> LastServerAppSearch(const std::vector<Diagnostics::Message>& messages) {
  std::vector<std::wstring> directories;
  for (const Diagnostics::Message& message : messages) {
    if (message.text.rfind(kServerAppSearchPrefix, 0) != 0) continue;
    directories.clear();
    std::size_t start = message.text.find(L'\n');
    while (start != std::wstring::npos) {
      const std::size_t end = message.text.find(L'\n', start + 1);
      const std::wstring line = message.text.substr(start + 1, end == std::wstring::npos ? end : end - start - 1);
      if (!line.empty()) directories.push_back(line);
      start = end;
    }
  }
  return directories;
}

std::vector<std::string> Problems(const DoctorReport& report) {
  const Diagnostics::Snapshot& state = report.snapshot;
  std::vector<std::string> problems;
  if (state.clientConfigLoadState != LoadState::kLoaded) {
    if (ExistsOnDisk(state.clientConfigFile)) {
      problems.push_back("The client config file " + ToUtf8(state.clientConfigFile) +
                         " could not be read; the defaults are in effect.");
    } else if (!state.clientConfigFileOverride.empty()) {
      problems.push_back("The client config file override " + ToUtf8(state.clientConfigFileOverride) +
                         " does not exist; the defaults are in effect.");
    } else {
      problems.push_back("No client config file (SSOClient.config) was found; the defaults are in effect.");
    }
  }
  if (state.ssoServerAppPath.empty()) {
    problems.push_back("The SSO server application " + ToUtf8(state.clientSettings.appName) + " was not found.");
  } else if (state.ssoServerAppExeFile.empty()) {
    problems.push_back("The SSO server application " + ToUtf8(state.ssoServerAppPath) + " names no executable.");
  }
  if (!ExistsOnDisk(state.versionCompatibilityFile)) {
    problems.push_back("No version compatibility file (SSOVersionCompatibility.config) was found.");
  } else if (state.ssoClientPluginModule.empty()) {
    std::size_t considered = 0;
    for (const Diagnostics::CompatibilityEntry& entry : state.compatibilityEntries) {
      if (entry.key == "ssoClientPlugin") ++considered;
    }
    problems.push_back(considered == 0 ? "The version compatibility file lists no usable ssoClientPlugin entry."
                                       : "None of the " + std::to_string(considered) +
                                             " ssoClientPlugin entries is compatible with QzSSOServices " +
                                             state.libraryVersion + ".");
  }
  if (!state.ssoClientPluginModule.empty() && state.pluginLoadState != LoadState::kLoaded) {
    problems.push_back(ExistsOnDisk(state.ssoClientPluginModule)
                           ? "The plug-in module " + ToUtf8(state.ssoClientPluginModule) +
                                 " could not be loaded; see the messages."
                           : "The chosen plug-in module " + ToUtf8(state.ssoClientPluginModule) + " does not exist.");
  }
  if (report.binding.checked && !report.binding.resolved) {
    problems.push_back(
        "The plug-in module " + ToUtf8(state.ssoClientPluginModule) +
        (report.binding.undefinedSymbol.empty()
             ? " cannot be bound completely (" + report.binding.error + ")"
             : " needs the symbol " + report.binding.undefinedSymbol + ", which no loaded library provides") +
        "; a host stops at the first call that reaches it.");
  }
  if (ExistsOnDisk(state.versionCompatibilityFile)) {
    if (state.openSslModule.empty()) {
      problems.push_back("No compatible OpenSSL module was found.");
    } else if (!ExistsOnDisk(state.openSslModule)) {
      problems.push_back("The chosen OpenSSL module " + ToUtf8(state.openSslModule) + " does not exist.");
    }
  }
  if (state.pluginLoadState != LoadState::kLoaded) problems.push_back("No client plug-in was loaded.");
  return problems;
}

}  // namespace

DoctorReport RunDiagnosis(const DoctorOptions& options) {
  Diagnostics::StartObservingMessages();
  // The override must come first: setting the search paths already loads the plug-in.
  if (options.hasConfig) SSOClientPrivate::SetSSOClientConfigFileOverride(FromUtf8(options.config));
  if (options.hasSearchPaths) WebServicesManager::SetSupportFileSearchPaths(FromUtf8(options.searchPaths).c_str());

  DoctorReport report;
  WebServicesManager::Initialize();
  // The library chooses the OpenSSL module only when asked; a host asks once it runs.
  SSOClientPrivate::GetOpenSslModule();
  report.snapshot = Diagnostics::GetSnapshot();
  report.pluginLoaded = report.snapshot.pluginLoadState == LoadState::kLoaded;
  if (report.pluginLoaded && ExistsOnDisk(report.snapshot.ssoClientPluginModule)) {
    report.binding = CheckBinding(ToUtf8(report.snapshot.ssoClientPluginModule));
  }
  if (report.pluginLoaded && WebServicesManager::GetInstance() != nullptr) {
    report.session = CollectSession();
    // A plug-in that starts its server on the first request would start it for the live
    // answers; with no server running they are not asked.
    if (!report.session.asked || report.session.serverAnswered) {
      report.hasLiveAnswers = true;
      report.live = AskPlugin(*WebServicesManager::GetInstance());
    }
  }
  WebServicesManager::Uninitialize();
  report.accounts = CollectAccounts();

  report.messages = Diagnostics::GetObservedMessages();
  Diagnostics::StopObservingMessages();
  report.serverAppSearchedPaths = LastServerAppSearch(report.messages);
  report.problems = Problems(report);
  return report;
}

int ExitStatusOf(const DoctorReport& report) { return report.pluginLoaded ? 0 : 1; }

}  // namespace QzSSODoctor
