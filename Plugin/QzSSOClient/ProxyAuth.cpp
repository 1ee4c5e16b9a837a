// Proxy credentials through the server; they never reach the log.
#include "ProxyAuth.h"

#include <json/value.h>

#include "ClientText.h"
#include "Protocol/ProtocolNames.h"
#include "ServerLink.h"

namespace QzSSOClient {

namespace {

Json::Value ProxyArguments(const wchar_t* host, int port) {
  Json::Value arguments(Json::objectValue);
  arguments["host"] = Narrow(host);
  arguments["port"] = port;
  return arguments;
}

Reply Ask(const char* op, Json::Value arguments = Json::Value(Json::objectValue)) {
  return ServerLink::Instance().Call(op, std::move(arguments), kQuickRequestTimeout);
}

}  // namespace

bool HasProxyCredential(const wchar_t* host, int port) {
  return host != nullptr && Ask(QzSSO::Protocol::Op::kGetProxyCredentials, ProxyArguments(host, port)).ok;
}

int GetProxyCredential(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                       int passwordCapacity) {
  if (host == nullptr || user == nullptr || password == nullptr) return 0;
  const Reply reply = Ask(QzSSO::Protocol::Op::kGetProxyCredentials, ProxyArguments(host, port));
  if (!reply.ok) return 0;
  const std::wstring userText = FromUtf8(reply.answer.get("user", "").asString());
  const std::wstring passwordText = FromUtf8(reply.answer.get("password", "").asString());
  if (userText.size() >= static_cast<std::size_t>(std::max(userCapacity, 0)) ||
      passwordText.size() >= static_cast<std::size_t>(std::max(passwordCapacity, 0))) {
    return 0;
  }
  CopyWhole(userText, user, userCapacity);
  CopyWhole(passwordText, password, passwordCapacity);
  return 1;
}

int SetProxyCredential(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password) {
  if (host == nullptr || user == nullptr || *user == 0) return 0;
  Json::Value arguments = ProxyArguments(host, port);
  arguments["user"] = Narrow(user);
  arguments["password"] = Narrow(password);
  return Ask(QzSSO::Protocol::Op::kSetProxyCredentials, arguments).ok ? 1 : 0;
}

bool HasAnyProxyCredential() {
  const Reply reply = Ask(QzSSO::Protocol::Op::kProxyCredentials);
  return reply.ok && reply.answer["proxies"].isArray() && !reply.answer["proxies"].empty();
}

int ClearProxyCredentials() { return Ask(QzSSO::Protocol::Op::kClearProxyCredentials).ok ? 1 : 0; }

}  // namespace QzSSOClient
