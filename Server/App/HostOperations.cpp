// The host's setting operations: each checks its arguments and answers from the configuration,
// the session or the proxy credentials; only the addresses need the provider.
#include "Server/App/HostOperations.h"

#include <optional>
#include <utility>

#include <boost/asio/post.hpp>

#include "Protocol/ProtocolNames.h"
#include "Server/Session/Entitlements.h"
#include "Server/Session/KeyringSessionStore.h"
#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {
namespace {

namespace Op = Protocol::Op;
namespace Error = Protocol::Error;

constexpr char kNotSignedIn[] = "No user is signed in.";
constexpr char kBadEventCode[] = "The argument \"code\" must be an event code from 1 to 2147483647.";
constexpr char kBadProxy[] = "The proxy needs \"host\" (1 to 255 characters) and \"port\" (1 to 65535).";
constexpr char kNoUser[] = "The argument \"user\" must be a text of 1 to 1024 characters.";
constexpr char kNoCredential[] = "No credentials are kept for this proxy.";

// The proxy a request names, or nothing with error set.
std::optional<std::pair<std::string, int>> ProxyOf(const Json::Value& body, std::string& error) {
  const std::optional<std::string> host = Protocol::TextArgument(body, "host", error);
  const std::optional<std::int64_t> port = Protocol::IntegerArgument(body, "port", error);
  if (!error.empty()) return std::nullopt;
  if (!host || host->empty() || host->size() > 255 || !port || *port < 1 || *port > 65535) {
    error = kBadProxy;
    return std::nullopt;
  }
  return std::make_pair(*host, static_cast<int>(*port));
}

}  // namespace

std::string SessionStoreName(StoreKind kind, const std::string& sessionFile, const std::string& serverName) {
  switch (kind) {
    case StoreKind::kFile:
      return sessionFile;
    case StoreKind::kKeyring:
      return std::string("keyring:") + kSessionSchema + " server_name=" + serverName;
    case StoreKind::kMemory:
      break;
  }
  return std::string();
}

HostOperations::HostOperations(boost::asio::io_context& io, boost::asio::thread_pool& pool, SessionService& session,
                               Oidc::OidcClient* client, std::shared_ptr<Oidc::ProxyCredentials> proxyCredentials,
                               const ProxyCredentialKeyring* proxyKeyring, const SessionKeeper& keeper,
                               std::string serverName, std::string sessionFile, Publisher publish)
    : mIo(io),
      mPool(pool),
      mSession(session),
      mClient(client),
      mProxyCredentials(std::move(proxyCredentials)),
      mProxyKeyring(proxyKeyring),
      mProxyStrand(boost::asio::make_strand(pool.get_executor())),
      mKeeper(keeper),
      mServerName(std::move(serverName)),
      mSessionFile(std::move(sessionFile)),
      mPublish(std::move(publish)) {}

bool HostOperations::Handle(const Protocol::Request& request, OpDone& done) {
  const std::string& op = request.op;
  if (op == Op::kAddresses) {
    Addresses(std::move(done));
  } else if (op == Op::kConfiguration) {
    done(OpOutcome::Success(Configuration()));
  } else if (op == Op::kEntitlements) {
    done(Entitlements());
  } else if (op == Op::kRetrySchedule) {
    done(OpOutcome::Success(mSession.RetrySchedule().ToJson()));
  } else if (op == Op::kSetRetrySchedule) {
    done(SetRetrySchedule(request.body));
  } else if (op == Op::kRaiseEvent) {
    done(RaiseEvent(request.body));
  } else if (op == Op::kProxyCredentials) {
    done(ProxyCredentialList());
  } else if (op == Op::kGetProxyCredentials) {
    done(GetProxyCredential(request.body));
  } else if (op == Op::kSetProxyCredentials) {
    SetProxyCredential(request.body, std::move(done));
  } else if (op == Op::kClearProxyCredentials) {
    ClearProxyCredentials(std::move(done));
  } else {
    return false;
  }
  return true;
}

void HostOperations::Addresses(OpDone done) {
  if (mClient == nullptr) {
    done(OpOutcome::Failure(Error::kProviderUnavailable, "No provider is configured."));
    return;
  }
  boost::asio::post(mPool, [this, done = std::move(done)]() mutable {
    const Oidc::ProviderConfig& config = mClient->Config();
    Json::Value addresses(Json::objectValue);
    addresses["issuer"] = config.issuer;
    addresses["account"] = config.accountUrl;
    Json::Value fields(Json::objectValue);
    const Oidc::Result<Oidc::ProviderMetadata> metadata = mClient->Metadata();
    if (metadata) {
      const Oidc::ProviderMetadata& endpoints = metadata.Value();
      addresses["authorization"] = endpoints.authorizationEndpoint;
      addresses["token"] = endpoints.tokenEndpoint;
      addresses["userinfo"] = endpoints.userinfoEndpoint;
      addresses["end_session"] = endpoints.endSessionEndpoint;
      addresses["revocation"] = endpoints.revocationEndpoint;
    } else {
      fields["discovery_error"] = metadata.Err().message;
    }
    fields["addresses"] = addresses;
    boost::asio::post(mIo, [done = std::move(done), fields]() { done(OpOutcome::Success(fields)); });
  });
}

Json::Value HostOperations::Configuration() const {
  Json::Value fields(Json::objectValue);
  const StoreKind kind = mKeeper.State().kind;
  fields["session_store"] = SessionStoreName(kind, mSessionFile, mServerName);
  fields["session_store_kind"] = StoreKindName(kind);
  fields["configured"] = mClient != nullptr;
  if (mClient != nullptr) {
    const Oidc::ProviderConfig& config = mClient->Config();
    fields["config_file"] = config.sourceFile;
    fields["machine_wide"] = config.machineWide;
    fields["client_id"] = config.clientId;
    fields["entitlements_claim"] = config.entitlementsClaim;
    fields["account_url"] = config.accountUrl;
  }
  return fields;
}

OpOutcome HostOperations::Entitlements() const {
  const Json::Value status = mSession.Status();
  if (!status.get("signed_in", false).asBool()) return OpOutcome::Failure(Error::kNotSignedIn, kNotSignedIn);
  Json::Value fields(Json::objectValue);
  const std::string claim = mClient != nullptr ? mClient->Config().entitlementsClaim : std::string();
  fields["claim"] = claim;
  if (const std::optional<Json::Value> values = EntitlementValues(status["claims"], claim)) {
    fields["values"] = *values;
  }
  return OpOutcome::Success(fields);
}

OpOutcome HostOperations::SetRetrySchedule(const Json::Value& body) {
  std::string error;
  const std::optional<RefreshRetrySchedule> schedule = RefreshRetrySchedule::FromJson(body, error);
  if (!schedule) return OpOutcome::Failure(Error::kBadRequest, error);
  mSession.SetRetrySchedule(*schedule);
  return OpOutcome::Success(schedule->ToJson());
}

// Every subscribed connection gets it, the raising host's own included.
OpOutcome HostOperations::RaiseEvent(const Json::Value& body) {
  std::string error;
  const std::optional<std::int64_t> code = Protocol::IntegerArgument(body, "code", error);
  if (!error.empty()) return OpOutcome::Failure(Error::kBadRequest, error);
  if (!code || *code < 1 || *code > 2147483647) return OpOutcome::Failure(Error::kBadRequest, kBadEventCode);
  Json::Value event = Protocol::MakeEvent(Protocol::Event::kRaised);
  event["code"] = static_cast<Json::Int64>(*code);
  mPublish(event);
  return OpOutcome::Success();
}

OpOutcome HostOperations::ProxyCredentialList() const {
  Json::Value proxies(Json::arrayValue);
  for (const auto& [host, port] : mProxyCredentials->Hosts()) {
    Json::Value proxy(Json::objectValue);
    proxy["host"] = host;
    proxy["port"] = port;
    proxies.append(proxy);
  }
  Json::Value fields(Json::objectValue);
  fields["proxies"] = proxies;
  return OpOutcome::Success(fields);
}

OpOutcome HostOperations::GetProxyCredential(const Json::Value& body) const {
  std::string error;
  const std::optional<std::pair<std::string, int>> proxy = ProxyOf(body, error);
  if (!proxy) return OpOutcome::Failure(Error::kBadRequest, error);
  const std::optional<Oidc::ProxyCredential> credential = mProxyCredentials->Find(proxy->first, proxy->second);
  if (!credential) return OpOutcome::Failure(Error::kNotFound, kNoCredential);
  Json::Value fields(Json::objectValue);
  fields["user"] = credential->user;
  fields["password"] = credential->password;
  return OpOutcome::Success(fields);
}

void HostOperations::SetProxyCredential(const Json::Value& body, OpDone done) {
  std::string error;
  const std::optional<std::pair<std::string, int>> proxy = ProxyOf(body, error);
  const std::optional<std::string> user = Protocol::TextArgument(body, "user", error);
  const std::optional<std::string> password = Protocol::TextArgument(body, "password", error);
  if (!proxy || !error.empty()) {
    done(OpOutcome::Failure(Error::kBadRequest, error));
    return;
  }
  if (!user || user->empty() || user->size() > 1024) {
    done(OpOutcome::Failure(Error::kBadRequest, kNoUser));
    return;
  }
  Oidc::ProxyCredential credential{*user, password.value_or(std::string())};
  mProxyCredentials->Set(proxy->first, proxy->second, credential);
  InKeyring([host = proxy->first, port = proxy->second, credential = std::move(credential)](
                const ProxyCredentialKeyring& keyring) { return keyring.Put(host, port, credential); },
            "kept in memory only", std::move(done));
}

void HostOperations::ClearProxyCredentials(OpDone done) {
  mProxyCredentials->Clear();
  InKeyring([](const ProxyCredentialKeyring& keyring) { return keyring.RemoveAll(); },
            "cleared in memory, but may come back from the keyring at the next start", std::move(done));
}

void HostOperations::InKeyring(std::function<KeyringAnswer(const ProxyCredentialKeyring&)> call, const char* doing,
                               OpDone done) {
  if (mProxyKeyring == nullptr) {
    done(OpOutcome::Success());
    return;
  }
  boost::asio::post(mProxyStrand, [this, call = std::move(call), doing, done = std::move(done)]() mutable {
    const KeyringAnswer answer = call(*mProxyKeyring);
    if (!answer.Done()) {
      // The answer's message names the keyring's trouble, never a credential.
      LogLine(std::string("The proxy credentials are ") + doing + ": " + answer.message + ".");
    }
    boost::asio::post(mIo, [done = std::move(done)]() { done(OpOutcome::Success()); });
  });
}

}  // namespace QzSSO::Server
