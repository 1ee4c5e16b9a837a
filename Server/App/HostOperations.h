// The operations with which a host learns and tunes its setting: the provider's addresses and
// configuration, entitlements, the refresh retry schedule, events for every host, proxy credentials.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <json/value.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "Protocol/Messages.h"
#include "Server/Oidc/OidcClient.h"
#include "Server/Oidc/ProxyCredentials.h"
#include "Server/Session/OpOutcome.h"
#include "Server/Session/ProxyCredentialKeyring.h"
#include "Server/Session/SessionKeeper.h"
#include "Server/Session/SessionService.h"

namespace QzSSO::Server {

// How a host names where the session is kept: the file's path; "keyring:<item schema>
// server_name=<server name>" for the keyring's item; "" while it is held in memory only.
std::string SessionStoreName(StoreKind kind, const std::string& sessionFile, const std::string& serverName);

class HostOperations {
 public:
  using Publisher = std::function<void(const Json::Value& event)>;

  // client may be null (no provider configured); the rest must outlive this. The keeper says which
  // store holds the session: sessionFile (empty when there is no state folder), or the keyring's
  // item of serverName. proxyKeyring (may be null: memory only) keeps the proxy credentials
  // between runs; its calls run on the pool, one after another, and the answer follows them.
  HostOperations(boost::asio::io_context& io, boost::asio::thread_pool& pool, SessionService& session,
                 Oidc::OidcClient* client, std::shared_ptr<Oidc::ProxyCredentials> proxyCredentials,
                 const ProxyCredentialKeyring* proxyKeyring, const SessionKeeper& keeper, std::string serverName,
                 std::string sessionFile, Publisher publish);

  // On the I/O thread. False when the operation is not one of these; otherwise done is called
  // once (an argument error included).
  bool Handle(const Protocol::Request& request, OpDone& done);

 private:
  void Addresses(OpDone done);
  Json::Value Configuration() const;
  OpOutcome Entitlements() const;
  OpOutcome SetRetrySchedule(const Json::Value& body);
  OpOutcome RaiseEvent(const Json::Value& body);
  OpOutcome ProxyCredentialList() const;
  OpOutcome GetProxyCredential(const Json::Value& body) const;
  void SetProxyCredential(const Json::Value& body, OpDone done);
  void ClearProxyCredentials(OpDone done);
  // Runs the keyring call off the I/O thread after those before it, then answers on the I/O thread.
  void InKeyring(std::function<KeyringAnswer(const ProxyCredentialKeyring&)> call, const char* doing, OpDone done);

  boost::asio::io_context& mIo;
  boost::asio::thread_pool& mPool;
  SessionService& mSession;
  Oidc::OidcClient* mClient;
  std::shared_ptr<Oidc::ProxyCredentials> mProxyCredentials;
  const ProxyCredentialKeyring* mProxyKeyring;
  boost::asio::strand<boost::asio::thread_pool::executor_type> mProxyStrand;
  const SessionKeeper& mKeeper;
  std::string mServerName;
  std::string mSessionFile;
  Publisher mPublish;
};

}  // namespace QzSSO::Server
