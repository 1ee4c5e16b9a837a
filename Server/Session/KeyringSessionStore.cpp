// The session record as the secret of a keyring item, found by the account's server name.
#include "Server/Session/KeyringSessionStore.h"

namespace QzSSO::Server {

const char kSessionSchema[] = "com.quenthal.QzSSO.Session";

namespace {

constexpr char kServerName[] = "server_name";
constexpr char kIssuer[] = "issuer";
constexpr char kClientId[] = "client_id";

}  // namespace

KeyringSessionStore::KeyringSessionStore(std::string serverName, std::string issuer, std::string clientId,
                                         std::chrono::milliseconds callLimit)
    : mServerName(std::move(serverName)),
      mIssuer(std::move(issuer)),
      mClientId(std::move(clientId)),
      mKeyring(kSessionSchema, {kServerName, kIssuer, kClientId}, callLimit) {}

std::string KeyringSessionStore::Where() const {
  return "the keyring (Secret Service item " + std::string(kSessionSchema) + ", server_name " + mServerName + ")";
}

std::string KeyringSessionStore::Label(const std::string& serverName, const SessionRecord& record) {
  std::string user = DisplayNameOf(record.claims);
  if (user.empty() && record.claims["sub"].isString()) {
    user = record.claims["sub"].asString();
  }
  return "QzSSO: " + serverName + ", " + user + " at " + record.issuer;
}

bool KeyringSessionStore::Load(std::optional<SessionRecord>& record, std::string& message) const {
  record.reset();
  KeyringLookup lookup = mKeyring.Get({{kServerName, mServerName}, {kIssuer, mIssuer}, {kClientId, mClientId}});
  if (lookup.answer.Done() && !lookup.secret) {
    lookup = mKeyring.Get({{kServerName, mServerName}});
  }
  if (!lookup.answer.Done()) {
    message = lookup.answer.message;
    return false;
  }
  if (lookup.secret) {
    record = SessionFromText(*lookup.secret);
    if (!record) {
      message = "The keyring item of " + mServerName + " does not hold a session; it is not used.";
    }
  }
  return true;
}

bool KeyringSessionStore::Save(const SessionRecord& record, std::chrono::milliseconds promptLimit,
                               std::string& error) const {
  const KeyringAttributes exact{{kServerName, mServerName}, {kIssuer, record.issuer}, {kClientId, record.clientId}};
  KeyringAnswer answer = mKeyring.Put(exact, Label(mServerName, record), SessionToText(record), promptLimit);
  if (answer.Done()) {
    answer = mKeyring.Remove({{kServerName, mServerName}}, {{kIssuer, record.issuer}, {kClientId, record.clientId}});
  }
  if (!answer.Done()) {
    error = answer.message;
    return false;
  }
  return true;
}

bool KeyringSessionStore::Remove(std::string& error) const {
  const KeyringAnswer answer = mKeyring.Remove({{kServerName, mServerName}});
  if (!answer.Done()) {
    error = answer.message;
    return false;
  }
  return true;
}

bool KeyringSessionStore::Reachable(std::string& why) const {
  const KeyringAnswer answer = mKeyring.Check();
  why = answer.message;
  return answer.Done();
}

}  // namespace QzSSO::Server
