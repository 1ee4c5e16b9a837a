// Host names are kept lowered, as the in-memory credentials compare them, so that one proxy has
// one item whatever case a host used.
#include "Server/Session/ProxyCredentialKeyring.h"

#include <optional>
#include <utility>

#include <json/value.h>
#include <json/writer.h>

#include "Protocol/Messages.h"

namespace QzSSO::Server {

const char kProxyCredentialSchema[] = "com.quenthal.QzSSO.ProxyCredentials";

namespace {

constexpr char kServerName[] = "server_name";
constexpr char kProxyHost[] = "proxy_host";
constexpr char kProxyPort[] = "proxy_port";

}  // namespace

ProxyCredentialKeyring::ProxyCredentialKeyring(std::string serverName, std::chrono::milliseconds callLimit)
    : mServerName(std::move(serverName)),
      mKeyring(kProxyCredentialSchema, {kServerName, kProxyHost, kProxyPort}, callLimit) {}

std::string ProxyCredentialKeyring::Label(const std::string& host, int port) const {
  return "QzSSO: " + mServerName + ", proxy " + Oidc::LoweredHost(host) + ":" + std::to_string(port);
}

KeyringAnswer ProxyCredentialKeyring::Load(Oidc::ProxyCredentials& credentials) const {
  const KeyringListing listing = mKeyring.GetAll({{kServerName, mServerName}});
  for (const std::string& secret : listing.secrets) {
    const std::optional<Json::Value> item = Protocol::ParseObjectLine(secret);
    if (!item || !(*item)["host"].isString() || !(*item)["port"].isInt() || !(*item)["user"].isString() ||
        !(*item)["password"].isString() || (*item)["host"].asString().empty() || (*item)["user"].asString().empty()) {
      continue;
    }
    credentials.Set((*item)["host"].asString(), (*item)["port"].asInt(),
                    Oidc::ProxyCredential{(*item)["user"].asString(), (*item)["password"].asString()});
  }
  return listing.answer;
}

KeyringAnswer ProxyCredentialKeyring::Put(const std::string& host, int port,
                                          const Oidc::ProxyCredential& credential) const {
  Json::Value item(Json::objectValue);
  item["host"] = Oidc::LoweredHost(host);
  item["port"] = port;
  item["user"] = credential.user;
  item["password"] = credential.password;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return mKeyring.Put(
      {{kServerName, mServerName}, {kProxyHost, Oidc::LoweredHost(host)}, {kProxyPort, std::to_string(port)}},
      Label(host, port), Json::writeString(writer, item), std::chrono::milliseconds(0));
}

KeyringAnswer ProxyCredentialKeyring::RemoveAll() const { return mKeyring.Remove({{kServerName, mServerName}}); }

}  // namespace QzSSO::Server
