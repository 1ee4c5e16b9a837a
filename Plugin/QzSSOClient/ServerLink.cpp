// Requests to the server, with one automatic start when the server is not running.
#include "ServerLink.h"

#include <thread>

#include "EventPump.h"
#include "PluginLog.h"
#include "Protocol/ProtocolLimits.h"
#include "Protocol/ProtocolNames.h"
#include "ServerProcess.h"
#include "Utf8Text.h"

namespace QzSSOClient {

const char* const kDefaultServerName = QzSSO::Protocol::kDefaultServerName;

namespace {

constexpr Milliseconds kStartPollInterval(10);

const char* OutcomeCode(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAnswered:
      return "";
    case Outcome::kUnavailable:
      return "unavailable";
    case Outcome::kTimeout:
      return "timeout";
    case Outcome::kBroken:
      return "broken";
  }
  return "broken";
}

}  // namespace

// Never destroyed, like the log: the connection's reader uses it until the very end.
ServerLink& ServerLink::Instance() {
  static ServerLink* const link = new ServerLink;
  return *link;
}

// Destroyed with the module, which stops its reader thread before the code goes away. Every
// event empties the kept tokens: a sign-out or an ended session takes them away, and a refresh
// or a new sign-in makes the next answer come from the server, which holds the new token.
KeptConnection& ServerLink::Connection() {
  static KeptConnection connection([] { return Instance().SocketPath(); },
                                   ConnectionListener{[](const Json::Value& event) {
                                                        Instance().mTokens.Clear();
                                                        EventPump::Instance().Push(event);
                                                      },
                                                      [] { Instance().mTokens.Clear(); }});
  return connection;
}

Reply ServerLink::CallToken(const std::string& scopeKey, Json::Value arguments, Milliseconds timeout) {
  return Call(QzSSO::Protocol::Op::kToken, std::move(arguments), timeout, true,
              [this, scopeKey](const Json::Value& answer) { mTokens.Keep(scopeKey, answer); });
}

bool ServerLink::TokenFromMemory(const std::string& scopeKey, HeldToken& token) {
  KeptConnection& connection = Connection();
  const std::int64_t now = Now();
  return connection.IfCurrent([&] {
    const HeldToken* held = mTokens.Find(scopeKey, now, connection.MinValidityLocked());
    if (held == nullptr) return false;
    token = *held;
    return true;
  });
}

bool ServerLink::ExpiryFromMemory(const std::string& scopeKey, std::int64_t& expiresAt) {
  KeptConnection& connection = Connection();
  const std::int64_t now = Now();
  return connection.IfCurrent([&] {
    const HeldToken* held = mTokens.Find(scopeKey, now, connection.MinValidityLocked());
    if (held == nullptr) return false;
    expiresAt = held->expiresAt;
    return true;
  });
}

void ServerLink::KeepListening(bool wanted) { Connection().KeepListening(wanted); }
void ServerLink::SetFreezeTimeout(std::chrono::seconds timeout) { Connection().SetFreezeTimeout(timeout); }
std::chrono::seconds ServerLink::FreezeTimeout() { return Connection().FreezeTimeout(); }
std::int64_t ServerLink::ServerProcess(Milliseconds timeout) {
  return Connection().ServerProcess(Clock::now() + timeout);
}

void ServerLink::SetAppFiles(const std::wstring& appBundlePath, const std::wstring& executablePath) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAppFile = appBundlePath;
  mExeFile = executablePath;
}
std::wstring ServerLink::AppFile() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mAppFile;
}
std::wstring ServerLink::ExeFile() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mExeFile;
}
void ServerLink::SetProcessName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProcessName = name;
}
std::string ServerLink::ProcessName() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProcessName;
}
void ServerLink::SetServerName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mMutex);
  mServerName = name;
}
std::string ServerLink::ServerName() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mServerName.empty() ? std::string(kDefaultServerName) : mServerName;
}
void ServerLink::SetArguments(const std::vector<std::string>& arguments) {
  std::lock_guard<std::mutex> lock(mMutex);
  mArguments = arguments;
}
std::vector<std::string> ServerLink::Arguments() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mArguments;
}

std::string ServerLink::SocketPath() const { return ServerSocketPath(ServerName()); }

Reply ServerLink::Send(const std::string& op, const Json::Value& arguments, Clock::time_point deadline,
                       const KeptConnection::AnswerHook& onAnswer) {
  Exchange exchange = Connection().Request(op, arguments, deadline, onAnswer);
  Reply reply;
  if (exchange.outcome != Outcome::kAnswered) {
    reply.error = OutcomeCode(exchange.outcome);
    reply.message = exchange.reason;
    return reply;
  }
  reply.answer = std::move(exchange.answer);
  reply.ok = reply.answer.get("ok", false).asBool();
  if (!reply.ok) {
    reply.error = reply.answer.get("error", "internal").asString();
    reply.message = reply.answer.get("message", "").asString();
  }
  return reply;
}

Reply ServerLink::Hello(Milliseconds timeout) {
  return Send("hello", Json::Value(Json::objectValue), Clock::now() + timeout);
}

Reply ServerLink::Call(const std::string& op, Json::Value arguments, Milliseconds timeout, bool autoStart,
                       KeptConnection::AnswerHook onAnswer) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Reply reply = Send(op, arguments, deadline, onAnswer);
  if (!reply.ok && reply.error == "unavailable" && autoStart) {
    std::int64_t processId = 0;
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (Start(Arguments(), std::min(left, kServerStartTimeout), processId)) {
      reply = Send(op, arguments, deadline, onAnswer);
    }
  }
  if (!reply.ok)
    LogWarning("Request '" + op + "' failed: " + reply.error + (reply.message.empty() ? "" : ": ") + reply.message);
  return reply;
}

bool ServerLink::Start(const std::vector<std::string>& arguments, Milliseconds timeout, std::int64_t& processId) {
  std::lock_guard<std::mutex> startLock(mStartMutex);
  const Clock::time_point deadline = Clock::now() + timeout;
  Reply hello = Hello(std::min(timeout, kQuickRequestTimeout));
  if (hello.ok) {
    processId = hello.answer.get("pid", 0).asInt64();
    return true;
  }
  const std::string executable = QzSSOUtf8Text::ToUtf8(ExeFile());
  if (executable.empty()) {
    LogError("Cannot start the SSO server: the library found no server application executable");
    return false;
  }
  std::vector<std::string> serverArguments{"--server-name", ServerName()};
  serverArguments.insert(serverArguments.end(), arguments.begin(), arguments.end());
  std::string reason;
  std::int64_t started = 0;
  LogInfo("Starting the SSO server " + executable);
  if (!SpawnDetached(executable, serverArguments, LogFilePath(), started, reason)) {
    LogError("Cannot start the SSO server: " + reason);
    return false;
  }
  // Bounded by the deadline: the server answers once it listens, or never. A server that has
  // ended is given one last chance: it may have found another one already serving.
  bool ended = false;
  while (Clock::now() < deadline) {
    hello = Hello(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
    if (hello.ok) {
      processId = hello.answer.get("pid", 0).asInt64();
      LogInfo("The SSO server answers, process " + std::to_string(processId));
      return true;
    }
    if (hello.error != "unavailable" || ended) break;
    ended = !ProcessExists(started);
    if (!ended) std::this_thread::sleep_for(kStartPollInterval);
  }
  if (ended) {
    LogError("The SSO server " + executable + " ended without serving; see its messages above");
  } else {
    LogError("The SSO server " + executable + " did not answer within " + std::to_string(timeout.count()) +
             " ms after its start" + (hello.message.empty() ? std::string() : ": " + hello.message));
  }
  return false;
}

bool ServerLink::Quit(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // On a socket a service manager made, the socket outlives the server and a question asked there
  // starts the next one: the server's own process tells when it has ended.
  const std::int64_t process = Connection().ServerProcess(deadline);
  const Reply reply = Send("shutdown", Json::Value(Json::objectValue), deadline);
  if (!reply.ok && reply.error == "unavailable") return true;
  // Bounded by the deadline: the process ends, and takes its own socket with it.
  while (Clock::now() < deadline) {
    if (process > 0 ? !ProcessExists(process)
                    : Hello(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now())).error == "unavailable") {
      return true;
    }
    std::this_thread::sleep_for(kStartPollInterval);
  }
  LogWarning("The SSO server still answers " + std::to_string(timeout.count()) + " ms after it was asked to stop");
  return false;
}

}  // namespace QzSSOClient
