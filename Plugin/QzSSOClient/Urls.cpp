// Addresses from the server's discovery, overridden per server by the user's settings file.
#include "Urls.h"

#include <atomic>
#include <mutex>

#include <json/value.h>

#include "ClientText.h"
#include "PluginLog.h"
#include "Protocol/ProtocolNames.h"
#include "ServerLink.h"
#include "UserSettings.h"

namespace QzSSOClient {

namespace {

using Quenthal::WebServices::Server;

constexpr const char* kAddressNames[] = {"issuer",      "authorization", "token",  "userinfo",
                                         "end_session", "revocation",    "account"};
constexpr char kOverridesMember[] = "url_overrides";

std::atomic<std::int32_t> gSelectedServer{Quenthal::WebServices::kServerProduction};
// One read-modify-write of the settings file at a time in this process.
std::mutex gSettingsMutex;

bool IsAddressName(const std::string& name) {
  for (const char* known : kAddressNames) {
    if (name == known) return true;
  }
  return false;
}

bool IsWebAddress(const std::string& address) {
  return address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
}

// The server's overrides as the file holds them, null when it holds them in another shape: the
// file is the user's to edit, and looking into a member that is not an object throws.
Json::Value StoredOverrides(const std::string& serverName) {
  const Json::Value settings = LoadUserSettings();
  const Json::Value& all = settings[kOverridesMember];
  if (!all.isObject()) return Json::Value();
  const Json::Value& stored = all[serverName];
  return stored.isObject() ? stored : Json::Value();
}

std::string OverrideFor(Server server, const std::string& name) {
  const std::string serverName = ServerName(server);
  if (serverName.empty()) return std::string();
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  const Json::Value value = StoredOverrides(serverName)[name];
  return value.isString() && IsWebAddress(value.asString()) ? value.asString() : std::string();
}

}  // namespace

std::string UrlName(Quenthal::WebServices::WebServicesUrlCode code) {
  switch (code) {
    case Quenthal::WebServices::kUrlCodeLogin:
      return "authorization";
    case Quenthal::WebServices::kUrlCodeLogout:
      return "end_session";
    case Quenthal::WebServices::kUrlCodeAccount:
      return "account";
    case Quenthal::WebServices::kUrlCodeToken:
      return "token";
  }
  return std::string();
}

std::string ServerName(Server server) {
  switch (server) {
    case Quenthal::WebServices::kServerProduction:
      return "production";
    case Quenthal::WebServices::kServerStaging:
      return "staging";
    case Quenthal::WebServices::kServerDevelopment:
      return "development";
    case Quenthal::WebServices::kServerUnknown:
      break;
  }
  return std::string();
}

Server ServerFromName(const std::string& name) {
  for (Server server : {Quenthal::WebServices::kServerProduction, Quenthal::WebServices::kServerStaging,
                        Quenthal::WebServices::kServerDevelopment}) {
    if (name == ServerName(server)) return server;
  }
  return Quenthal::WebServices::kServerUnknown;
}

Server SelectedServer() { return static_cast<Server>(gSelectedServer.load()); }
void SelectServer(Server server) { gSelectedServer.store(server); }

std::string UrlByName(const std::string& name) {
  if (!IsAddressName(name)) return std::string();
  const std::string overridden = OverrideFor(SelectedServer(), name);
  if (!overridden.empty()) return overridden;
  const Reply reply = ServerLink::Instance().Call(QzSSO::Protocol::Op::kAddresses, Json::Value(Json::objectValue),
                                                  kProviderRequestTimeout);
  if (!reply.ok) return std::string();
  const Json::Value address = reply.answer["addresses"][name];
  return address.isString() ? address.asString() : std::string();
}

std::map<std::wstring, std::wstring> UrlOverrides(Server server) {
  std::map<std::wstring, std::wstring> overrides;
  const std::string serverName = ServerName(server);
  if (serverName.empty()) return overrides;
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  const Json::Value stored = StoredOverrides(serverName);
  if (!stored.isObject()) return overrides;
  for (const std::string& name : stored.getMemberNames()) {
    if (IsAddressName(name) && stored[name].isString() && IsWebAddress(stored[name].asString())) {
      overrides[FromUtf8(name)] = FromUtf8(stored[name].asString());
    }
  }
  return overrides;
}

int SetUrlOverrides(Server server, const std::map<std::wstring, std::wstring>& overrides) {
  const std::string serverName = ServerName(server);
  if (serverName.empty()) return 0;
  Json::Value wanted(Json::objectValue);
  for (const auto& [wideName, wideAddress] : overrides) {
    const std::string name = ToUtf8(wideName);
    const std::string address = ToUtf8(wideAddress);
    if (!IsAddressName(name) || !IsWebAddress(address)) {
      LogWarning("An address override was refused: \"" + name + "\" is not an address name or its value not an " +
                 "http or https address.");
      return 0;
    }
    wanted[name] = address;
  }
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  Json::Value settings = LoadUserSettings();
  if (!settings[kOverridesMember].isObject()) settings[kOverridesMember] = Json::Value(Json::objectValue);
  settings[kOverridesMember][serverName] = wanted;
  return SaveUserSettings(settings) ? 1 : 0;
}

int ClearUrlOverrides(Server server) {
  const std::string serverName = ServerName(server);
  if (serverName.empty()) return 0;
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  Json::Value settings = LoadUserSettings();
  if (!settings[kOverridesMember].isObject() || !settings[kOverridesMember].isMember(serverName)) return 1;
  settings[kOverridesMember].removeMember(serverName);
  return SaveUserSettings(settings) ? 1 : 0;
}

}  // namespace QzSSOClient
