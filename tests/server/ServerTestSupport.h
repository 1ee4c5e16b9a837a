// Runs the real server application in fresh temporary folders and talks to it over its socket.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>
#include <sys/types.h>

#include "support/OtherUser.h"

namespace QzSSO::ServerTest {

// A temporary folder removed with everything in it at the end of the scope.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

// The XDG folders one server process sees. The runtime folder's qzsso/ is where it listens, or,
// without XDG_RUNTIME_DIR, the folder the server chooses then.
struct ServerEnvironment {
  TemporaryFolder runtime;
  TemporaryFolder state;
  TemporaryFolder config;
  std::string serverName = "Test.Server";
  bool withRuntimeDir = true;    // false: the server starts without XDG_RUNTIME_DIR
  unsigned fileLimit = 0;        // when not 0, the server's soft and hard RLIMIT_NOFILE
  bool coreDumps = false;        // true: the server starts with its soft core limit at the hard one
  std::string workingDirectory;  // where the server starts; "" the test's own
  // When set, the server runs as that user (the folders above are handed to it), from a copy of
  // the executable that user may run.
  const qzsso_test::OtherUser* runAs = nullptr;
  // The session bus the server sees; empty: none (the variable is removed).
  std::string dbusAddress;
  // HOME for the server; empty: the test's own.
  std::string home;
  // True: no --provider-config is added, so the server looks in its folders.
  bool providerLookup = false;

  std::string RuntimeDirectory() const;
  std::string SocketPath() const { return SocketPathOf(serverName); }
  std::string SocketPathOf(const std::string& name) const { return RuntimeDirectory() + "/" + name + ".sock"; }
  std::string LockPath() const { return RuntimeDirectory() + "/" + serverName + ".lock"; }
  std::string StoreDirectory() const { return state.Path() + "/qzsso"; }
  std::string StorePath() const { return StoreDirectory() + "/" + serverName + ".session"; }
};

// A socket handed to the server as a service manager does (descriptor 3, LISTEN_FDS=1).
struct PassedSocket {
  int fd = -1;
  bool forThisProcess = true;  // LISTEN_PID names the server, else another process
};

// One server process. Its stderr goes to a file the test can read.
class ServerProcess {
 public:
  // Starts the server with --server-name (the environment's serverName at this moment) and, when
  // running as root, --allow-root; extraArguments follow. Without --provider-config among them
  // (and without providerLookup) it gets none (a path that does not exist).
  ServerProcess(const ServerEnvironment& environment, std::vector<std::string> extraArguments, bool addAllowRoot = true,
                PassedSocket passed = PassedSocket());
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits (bounded) until the socket accepts a connection; false when the process ended first.
  bool WaitUntilListening(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits (bounded) for the process to end; its exit status, or nullopt when it still runs.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);
  void Terminate();  // SIGTERM
  std::string Log() const;
  pid_t Pid() const { return mPid; }

 private:
  const ServerEnvironment& mEnvironment;
  std::string mSocketPath;
  std::string mLogPath;
  pid_t mPid = -1;
  std::optional<int> mExitStatus;
  std::string mExecutableCopy;
};

// A blocking line client on the server's socket; every read is bounded in time.
class LineClient {
 public:
  explicit LineClient(const std::string& socketPath);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool Connected() const { return mFd >= 0; }
  int Descriptor() const { return mFd; }
  bool SendRaw(const std::string& bytes);
  bool Send(const Json::Value& message);
  // The next line as JSON; nullopt on timeout or end of stream (see Closed()).
  std::optional<Json::Value> Receive(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The next answer (not an event); events met on the way are kept for NextEvent.
  std::optional<Json::Value> ReceiveAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<Json::Value> NextEvent(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Sends {"v":1,"id":<next>,"op":op, ...arguments} and returns the answer with that id.
  std::optional<Json::Value> Call(const std::string& op, const Json::Value& arguments = Json::Value(),
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True once the server has closed the connection (seen while reading).
  bool Closed() const { return mClosed; }
  // Waits (bounded) for the server to close the connection, ignoring anything it sends.
  bool WaitForClose(std::chrono::milliseconds limit);

 private:
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);

  int mFd = -1;
  std::string mBuffer;
  bool mClosed = false;
  std::vector<Json::Value> mEvents;
  long long mNextId = 1;
};

// The arguments of a request, as {name, value} pairs.
inline Json::Value Args(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value arguments(Json::objectValue);
  for (const auto& [name, value] : members) {
    arguments[name] = value;
  }
  return arguments;
}

bool RunningAsRoot();
bool PathExists(const std::string& path);

}  // namespace QzSSO::ServerTest
