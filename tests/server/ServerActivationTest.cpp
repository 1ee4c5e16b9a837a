// The server on a socket handed over by a service manager (systemd's socket activation): it serves
// the one it would bind itself, refuses any other, and leaves the manager's socket file in place.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ServerTestSupport.h"

namespace {

using namespace QzSSO::ServerTest;
using std::chrono::seconds;

// A socket as the service manager makes it: in the 0700 runtime folder, bound, maybe listening.
int MakeSocket(const std::string& path, int type, bool listening) {
  ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
  const int fd = ::socket(AF_UNIX, type, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ::unlink(path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  if (listening && ::listen(fd, 16) != 0) return -1;
  return fd;
}

TEST(ServerActivationTest, ServesThePassedSocketAndLeavesItToTheManager) {
  ServerEnvironment environment;
  const int fd = MakeSocket(environment.SocketPath(), SOCK_STREAM, true);
  ASSERT_GE(fd, 0);
  // The first client connects before the server runs, as the one that makes the manager start it.
  LineClient early(environment.SocketPath());
  ASSERT_TRUE(early.Connected());
  ServerProcess server(environment, {}, true, PassedSocket{fd, true});
  const std::optional<Json::Value> hello = early.Call("hello");
  ASSERT_TRUE(hello.has_value()) << server.Log();
  EXPECT_EQ((*hello)["pid"].asInt64(), server.Pid());
  EXPECT_NE(server.Log().find("Serving the socket passed for " + environment.SocketPath()), std::string::npos)
      << server.Log();
  ASSERT_TRUE(early.Call("shutdown").has_value());
  EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(0)) << server.Log();
  // The manager still listens there and starts the next server on the next connection.
  EXPECT_TRUE(PathExists(environment.SocketPath()));
  EXPECT_FALSE(PathExists(environment.LockPath()));
  LineClient next(environment.SocketPath());
  EXPECT_TRUE(next.Connected());
  ::close(fd);
}

TEST(ServerActivationTest, RefusesASocketThatIsNotItsOwn) {
  struct Case {
    const char* name;
    int type;
    bool listening;
    bool otherPath;
    const char* message;
  };
  const Case cases[] = {
      {"bound elsewhere", SOCK_STREAM, true, true, "it is bound to "},
      {"datagram", SOCK_DGRAM, false, false, "it is not a stream socket"},
      {"not listening", SOCK_STREAM, false, false, "it is not listening"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerEnvironment environment;
    const std::string path = c.otherPath ? environment.RuntimeDirectory() + "/other.sock" : environment.SocketPath();
    const int fd = MakeSocket(path, c.type, c.listening);
    ASSERT_GE(fd, 0);
    ServerProcess server(environment, {}, true, PassedSocket{fd, true});
    EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(1)) << server.Log();
    EXPECT_NE(server.Log().find("The socket the service manager passed is not " + environment.SocketPath() + ": " +
                                c.message),
              std::string::npos)
        << server.Log();
    ::close(fd);
  }
}

TEST(ServerActivationTest, SocketsPassedToAnotherProcessAreNotTaken) {
  ServerEnvironment environment;
  const int fd = MakeSocket(environment.RuntimeDirectory() + "/other.sock", SOCK_STREAM, true);
  ASSERT_GE(fd, 0);
  ServerProcess server(environment, {}, true, PassedSocket{fd, false});
  ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
  EXPECT_NE(server.Log().find("Listening on " + environment.SocketPath()), std::string::npos) << server.Log();
  ::close(fd);
}

}  // namespace
