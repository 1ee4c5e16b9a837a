// The plug-in's server manager: the server application the library found, started on demand and
// found again by its socket, never by the process list.
#include <algorithm>

#include "ClientPlugin.h"
#include "NameCopy.h"
#include "ServerLink.h"

namespace {

using QzSSOClient::Milliseconds;
using QzSSOClient::ServerLink;
using QzSSOPluginCommon::CopyName;

Milliseconds Timeout(std::int64_t milliseconds) { return Milliseconds(std::max<std::int64_t>(0, milliseconds)); }

class ServerManager : public Quenthal::SSOServices::ISSOServerManager {
 public:
  void Reserved2() override {}
  void SetSSOServerAppFiles(const wchar_t* appBundlePath, const wchar_t* executablePath) override {
    Link().SetAppFiles(appBundlePath != nullptr ? appBundlePath : L"",
                       executablePath != nullptr ? executablePath : L"");
  }
  std::wstring GetSSOServerAppFile() override { return Link().AppFile(); }
  std::wstring GetSSOServerAppExeFile() override { return Link().ExeFile(); }
  void Reserved6() override {}
  void SetSSOServerName(const char* processName) override { Link().SetProcessName(processName ? processName : ""); }
  int GetSSOServerName(char* buffer, int capacity) override { return CopyName(Link().ProcessName(), buffer, capacity); }
  void SetSSOEventServerName(const char* serverName) override { Link().SetServerName(serverName ? serverName : ""); }
  int GetSSOEventServerName(char* buffer, int capacity) override {
    return CopyName(Link().ServerName(), buffer, capacity);
  }
  bool StartSSOServerProcess(std::int64_t timeoutMilliseconds, std::int64_t& processId) override {
    return Link().Start(Link().Arguments(), Timeout(timeoutMilliseconds), processId);
  }
  bool StartSSOServerProcess(const std::vector<std::string>& arguments, std::int64_t timeoutMilliseconds,
                             std::int64_t& processId) override {
    return Link().Start(arguments, Timeout(timeoutMilliseconds), processId);
  }
  bool GetSSOServerProcessArguments(std::vector<std::string>& arguments) override {
    arguments = Link().Arguments();
    return true;
  }
  void SetSSOServerProcessArguments(const std::vector<std::string>& arguments) override {
    Link().SetArguments(arguments);
  }
  // Whoever started it: the server that answers on this user's socket.
  bool IsSSOServerProcessRunning(std::int64_t& processId) override {
    const QzSSOClient::Reply hello = Link().Hello(QzSSOClient::kQuickRequestTimeout);
    if (!hello.ok) return false;
    processId = hello.answer.get("pid", 0).asInt64();
    return true;
  }
  bool IsSSOServerProcessReady() override { return Link().Hello(QzSSOClient::kQuickRequestTimeout).ok; }
  bool QuitSSOServerProcess(std::int64_t timeoutMilliseconds) override {
    return Link().Quit(Timeout(timeoutMilliseconds));
  }
  // One server per user and server name: the one this plug-in talks to is all there is.
  bool QuitAllSSOServerProcesses(std::int64_t timeoutMilliseconds) override {
    return QuitSSOServerProcess(timeoutMilliseconds);
  }

 private:
  static ServerLink& Link() { return ServerLink::Instance(); }
};

}  // namespace

namespace QzSSOClient {

std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> MakeServerManager() {
  return std::make_shared<ServerManager>();
}

}  // namespace QzSSOClient
