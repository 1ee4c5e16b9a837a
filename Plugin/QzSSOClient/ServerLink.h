// The plug-in's one link to the user's QzSSO server: its names and executable as the library
// handed them over, the requests, and starting the server when nothing answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "KeptConnection.h"
#include "ServerConnection.h"
#include "TokenCache.h"

namespace QzSSOClient {

using Milliseconds = std::chrono::milliseconds;

// How long each kind of request may take. A request never holds the host's thread longer.
constexpr Milliseconds kQuickRequestTimeout(5000);      // hello, status, provider, cached tokens
constexpr Milliseconds kProviderRequestTimeout(30000);  // anything that may reach the provider
constexpr Milliseconds kServerStartTimeout(10000);      // an automatic start, until `hello` answers
constexpr Milliseconds kLoginWaitLimit(300000);         // CompleteLogin and the login UI

// A request's result: the answer's members on success, else the protocol's error code and the
// server's message (or the plug-in's own when the server never answered).
struct Reply {
  bool ok = false;
  Json::Value answer;
  std::string error;    // "" on success; a protocol error code, or "unavailable"/"timeout"/"broken"
  std::string message;  // for the log; never a secret
};

class ServerLink {
 public:
  static ServerLink& Instance();

  // Settings the library hands over after loading, and those a host sets.
  void SetAppFiles(const std::wstring& appBundlePath, const std::wstring& executablePath);
  std::wstring AppFile() const;
  std::wstring ExeFile() const;
  void SetProcessName(const std::string& name);
  std::string ProcessName() const;
  void SetServerName(const std::string& name);
  std::string ServerName() const;
  void SetArguments(const std::vector<std::string>& arguments);
  std::vector<std::string> Arguments() const;

  // Sends one request on the process's kept connection; when nothing answers on the socket and
  // autoStart is set, starts the server once (with the host's arguments) and sends it again.
  // Every failure is logged with the operation's name and the reason.
  Reply Call(const std::string& op, Json::Value arguments, Milliseconds timeout, bool autoStart = true,
             KeptConnection::AnswerHook onAnswer = {});

  // A `token` request whose token this process then keeps for the scope set (a canonical scope
  // text, "" for the provider's defaults) until an event of the server or the end of the
  // connection says it may be stale.
  Reply CallToken(const std::string& scopeKey, Json::Value arguments, Milliseconds timeout);
  // The kept token for the scope set, valid for at least the server's minimum validity, while the
  // connection is subscribed and no line of the server waits unread; false otherwise.
  bool TokenFromMemory(const std::string& scopeKey, HeldToken& token);
  // The same test, only for the expiry.
  bool ExpiryFromMemory(const std::string& scopeKey, std::int64_t& expiresAt);

  // Events reach the host's observers; the connection is then opened again whenever it ends.
  void KeepListening(bool wanted);
  // The kill timeout for a frozen server, in seconds; zero: never.
  void SetFreezeTimeout(std::chrono::seconds timeout);
  std::chrono::seconds FreezeTimeout();
  // The server's process as its socket names it (no server is started); 0 when none answers.
  std::int64_t ServerProcess(Milliseconds timeout);

  // `hello` without starting anything.
  Reply Hello(Milliseconds timeout);

  // Starts the server with these arguments unless one answers already, and waits until it
  // answers `hello`, at most timeout. processId is written only on success.
  bool Start(const std::vector<std::string>& arguments, Milliseconds timeout, std::int64_t& processId);

  // Asks the server to end and waits until its socket no longer answers. True when no server
  // answers afterwards.
  bool Quit(Milliseconds timeout);

  std::string SocketPath() const;

 private:
  ServerLink() = default;
  Reply Send(const std::string& op, const Json::Value& arguments, Clock::time_point deadline,
             const KeptConnection::AnswerHook& onAnswer = {});
  static KeptConnection& Connection();

  mutable std::mutex mMutex;
  std::mutex mStartMutex;  // one start at a time in this process; the server's lock does the rest
  std::wstring mAppFile;
  std::wstring mExeFile;
  std::string mProcessName;
  std::string mServerName;
  std::vector<std::string> mArguments;
  TokenCache mTokens;  // under the kept connection's lock
};

// The default server name, used until the library hands one over.
extern const char* const kDefaultServerName;

}  // namespace QzSSOClient
