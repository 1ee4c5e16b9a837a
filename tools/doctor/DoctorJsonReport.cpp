// The report as one JSON document, for scripts and support tickets.
#include <json/json.h>

#include "DoctorRun.h"
#include "DoctorText.h"

namespace QzSSODoctor {

namespace {

using Diagnostics = Quenthal::SSOServices::SSOServicesDiagnostics;
using LoadState = Diagnostics::LoadState;

Json::Value Text(const std::wstring& text) { return Json::Value(ToUtf8(text)); }

// null for a path the library has not located, so that scripts need not test for "".
Json::Value PathOrNull(const std::wstring& path) { return path.empty() ? Json::Value() : Text(path); }

Json::Value List(const std::vector<std::wstring>& texts) {
  Json::Value list(Json::arrayValue);
  for (const std::wstring& text : texts) list.append(Text(text));
  return list;
}

const char* StateName(LoadState state) {
  switch (state) {
    case LoadState::kLoaded:
      return "loaded";
    case LoadState::kFailed:
      return "failed";
    case LoadState::kNotAttempted:
      break;
  }
  return "not attempted";
}

Json::Value Settings(const Diagnostics::ClientSettings& settings) {
  Json::Value server(Json::objectValue);
  server["appName"] = Text(settings.appName);
  server["exeName"] = Text(settings.exeName);
  server["processName"] = settings.processName;
  server["serverName"] = settings.serverName;
  server["bundleId"] = Text(settings.bundleId);
  server["searchPaths"] = List(settings.searchPaths);
  server["VersionCompatibilityConfigfilePath"] = Text(settings.versionCompatibilityConfigFilePath);
  Json::Value openssl(Json::objectValue);
  openssl["moduleName"] = Text(settings.openSslModuleName);
  openssl["modulePath"] = Text(settings.openSslModulePath);
  Json::Value root(Json::objectValue);
  root["ssoServer"] = server;
  root["openssl"] = openssl;
  return root;
}

Json::Value Compatibility(const Diagnostics::Snapshot& state) {
  Json::Value entries(Json::arrayValue);
  for (const Diagnostics::CompatibilityEntry& entry : state.compatibilityEntries) {
    Json::Value item(Json::objectValue);
    item["key"] = entry.key;
    item["file"] = Text(entry.file);
    item["module"] = Text(entry.module);
    item["modulePath"] = Text(entry.modulePath);
    item["version"] = entry.version;
    item["range"] = entry.range;
    item["compatible"] = entry.compatible;
    item["chosen"] = entry.chosen;
    entries.append(item);
  }
  Json::Value chosenFiles(Json::objectValue);
  for (const Diagnostics::CompatibilityChoice& choice : state.compatibilityChoices) {
    chosenFiles[choice.key] = Text(choice.file);
  }
  Json::Value root(Json::objectValue);
  root["file"] = PathOrNull(state.versionCompatibilityFile);
  root["localFile"] = PathOrNull(state.localVersionCompatibilityFile);
  root["entries"] = entries;
  root["chosenFiles"] = chosenFiles;
  root["pluginModule"] = PathOrNull(state.ssoClientPluginModule);
  root["openSslModule"] = PathOrNull(state.openSslModule);
  return root;
}

Json::Value Live(const LiveAnswers& live) {
  Json::Value root(Json::objectValue);
  root["signedIn"] = live.signedIn;
  root["userName"] = Text(live.userName);
  root["tokenExpiry"] = live.tokenExpiry;
  root["oauth2TokenExpiry"] = live.oauth2TokenExpiry;
  root["productName"] = Text(live.productName);
  root["serverProcessName"] = live.serverProcessName;
  root["eventServerName"] = live.eventServerName;
  root["serverAppFile"] = Text(live.serverAppFile);
  root["serverAppExeFile"] = Text(live.serverAppExeFile);
  root["serverRunning"] = live.serverRunning;
  return root;
}

// null when no check was made (no plug-in loaded, or the child gave no answer).
Json::Value Binding(const BindingCheck& binding) {
  if (!binding.checked) return Json::Value();
  Json::Value root(Json::objectValue);
  root["resolved"] = binding.resolved;
  root["undefinedSymbol"] = binding.undefinedSymbol.empty() ? Json::Value() : Json::Value(binding.undefinedSymbol);
  root["error"] = binding.error.empty() ? Json::Value() : Json::Value(binding.error);
  return root;
}

}  // namespace

std::string JsonReport(const DoctorReport& report) {
  const Diagnostics::Snapshot& state = report.snapshot;
  Json::Value root(Json::objectValue);
  root["pluginLoaded"] = report.pluginLoaded;
  root["exitStatus"] = ExitStatusOf(report);
  Json::Value problems(Json::arrayValue);
  for (const std::string& problem : report.problems) problems.append(problem);
  root["problems"] = problems;

  Json::Value library(Json::objectValue);
  library["version"] = state.libraryVersion;
  library["file"] = PathOrNull(state.libraryFile);
  library["supportFileSearchPaths"] = List(state.supportFileSearchPaths);
  root["library"] = library;

  Json::Value config(Json::objectValue);
  config["override"] = PathOrNull(state.clientConfigFileOverride);
  config["file"] = PathOrNull(state.clientConfigFile);
  config["loadState"] = StateName(state.clientConfigLoadState);
  config["parsed"] = state.clientConfigLoadState == LoadState::kLoaded;
  config["settings"] = Settings(state.clientSettings);
  root["clientConfig"] = config;

  Json::Value server(Json::objectValue);
  server["found"] = !state.ssoServerAppPath.empty();
  server["path"] = PathOrNull(state.ssoServerAppPath);
  server["executable"] = PathOrNull(state.ssoServerAppExeFile);
  server["searchedPaths"] = List(report.serverAppSearchedPaths);
  root["ssoServerApp"] = server;

  root["versionCompatibility"] = Compatibility(state);
  root["ssoSession"] = SessionJson(report.session);
  root["accounts"] = AccountsJson(report.accounts);

  Json::Value plugin(Json::objectValue);
  plugin["module"] = PathOrNull(state.ssoClientPluginModule);
  plugin["loadState"] = StateName(state.pluginLoadState);
  plugin["loaded"] = report.pluginLoaded;
  plugin["live"] = report.hasLiveAnswers ? Live(report.live) : Json::Value();
  plugin["binding"] = Binding(report.binding);
  root["plugin"] = plugin;

  Json::Value messages(Json::arrayValue);
  for (const Diagnostics::Message& message : report.messages) {
    Json::Value item(Json::objectValue);
    item["level"] = static_cast<int>(message.level);
    item["levelName"] = LevelName(message.level);
    item["text"] = Text(message.text);
    messages.append(item);
  }
  root["messages"] = messages;

  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root) + "\n";
}

}  // namespace QzSSODoctor
