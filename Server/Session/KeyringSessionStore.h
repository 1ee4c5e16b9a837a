// The session as one item of the desktop keyring per account: schema com.quenthal.QzSSO.Session,
// attributes server_name, issuer and client_id, the whole session record as its secret.
#pragma once

#include <chrono>
#include <string>

#include "Server/Session/SessionStore.h"
#include "Server/Support/Keyring.h"

namespace QzSSO::Server {

extern const char kSessionSchema[];

class KeyringSessionStore : public SessionStore {
 public:
  // issuer and clientId are the configured provider's: its item is read first. callLimit bounds each
  // call to the Secret Service (a prompt comes on top of it).
  KeyringSessionStore(std::string serverName, std::string issuer, std::string clientId,
                      std::chrono::milliseconds callLimit);

  StoreKind Kind() const override { return StoreKind::kKeyring; }
  std::string Where() const override;

  // The item of this account and provider; without one, any item of this account, so that the
  // session service can tell one of another provider and discard it.
  bool Load(std::optional<SessionRecord>& record, std::string& message) const override;
  // Writes the item of the record's issuer and client, then removes this account's items of any
  // other provider, so that each account keeps one item.
  bool Save(const SessionRecord& record, std::chrono::milliseconds promptLimit, std::string& error) const override;
  bool Remove(std::string& error) const override;
  bool Reachable(std::string& why) const override;
  bool Immediate() const override { return false; }

  // "QzSSO: <server name>, <user> at <issuer>", as a person sees it in a keyring tool.
  static std::string Label(const std::string& serverName, const SessionRecord& record);

 private:
  std::string mServerName;
  std::string mIssuer;
  std::string mClientId;
  Keyring mKeyring;
};

}  // namespace QzSSO::Server
