// The server process fixture and the line client.
#include "ServerTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "Protocol/Messages.h"
#include "Protocol/SocketFolder.h"

namespace QzSSO::ServerTest {
namespace {

using Clock = std::chrono::steady_clock;

// Incremented before use, so the first log is server-1.log and several servers started in one
// environment each write their own file.
int gProcessCount = 0;

// Returns a connected descriptor that the caller must close, or -1 on any failure, with nothing
// left open.
int ConnectTo(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= leaves room for the terminating NUL: with Linux's 108-byte sun_path, 107 characters fit
  // and 108 are refused rather than cut short.
  if (socketPath.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool PathExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Worked out anew on each call, so a later change of serverName moves the derived paths, while a
// ServerProcess keeps the socket path it computed at construction.
std::string ServerEnvironment::RuntimeDirectory() const {
  if (withRuntimeDir) {
    return runtime.Path() + "/qzsso";
  }
  Protocol::SocketFolderPlace place;
  place.uid = ::geteuid();
  place.stateDirectory = StoreDirectory();
  std::string error;
  return Protocol::ChooseSocketFolder(place, serverName, Protocol::FolderRole::kClient, error);
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (boost::filesystem::temp_directory_path() / "qzsso-server-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  mPath = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The error_code overload keeps remove_all from throwing filesystem errors out of a destructor.
  boost::system::error_code ignored;
  boost::filesystem::remove_all(mPath, ignored);
}

// The environment is held by reference and its folders contain the log and usually the socket, so
// it must outlive this object. The child is prepared between fork and execv, where its changes to
// variables, limits and working directory leave the test process untouched.
ServerProcess::ServerProcess(const ServerEnvironment& environment, std::vector<std::string> extraArguments,
                             bool addAllowRoot, PassedSocket passed)
    : mEnvironment(environment),
      mSocketPath(environment.SocketPath()),
      mLogPath(environment.state.Path() + "/server-" + std::to_string(++gProcessCount) + ".log") {
  std::vector<std::string> arguments{QZSSO_SERVER_PATH, "--server-name", environment.serverName};
  if (addAllowRoot && RunningAsRoot()) {
    arguments.push_back("--allow-root");
  }
  bool hasProvider = false;
  for (const std::string& argument : extraArguments) {
    // Only an argument that is exactly this text counts as the caller's own choice.
    hasProvider = hasProvider || argument == "--provider-config";
  }
  if (!hasProvider && !environment.providerLookup) {
    arguments.push_back("--provider-config");
    arguments.push_back(environment.config.Path() + "/no-provider.json");
  }
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  // Ownership is changed before the fork, while this process still has its own rights; the child
  // gives them up later.
  if (environment.runAs != nullptr) {
    for (const TemporaryFolder* folder : {&environment.runtime, &environment.state, &environment.config}) {
      (void)!::chown(folder->Path().c_str(), environment.runAs->uid, environment.runAs->gid);
    }
    // The build tree may lie where only this user can go.
    mExecutableCopy = environment.config.Path() + "/QzSSO-v2";
    boost::system::error_code ignored;
    // A failed copy is not reported here; if no file results, execv fails and the child ends with
    // 127.
    boost::filesystem::copy_file(QZSSO_SERVER_PATH, mExecutableCopy, ignored);
    ::chmod(mExecutableCopy.c_str(), 0755);
    arguments[0] = mExecutableCopy;
  }

  mPid = ::fork();
  if (mPid == 0) {
    if (environment.withRuntimeDir) {
      ::setenv("XDG_RUNTIME_DIR", environment.runtime.Path().c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    rlimit core{};
    if (environment.coreDumps && ::getrlimit(RLIMIT_CORE, &core) == 0) {
      // Raising the soft limit up to the hard one needs no privilege.
      core.rlim_cur = core.rlim_max;
      ::setrlimit(RLIMIT_CORE, &core);
    }
    // Setup failures show up as exit statuses: 126 for the working directory, 125 for the change
    // of user, 127 for execv. _exit is used so the child does not run the test's exit handlers or
    // flush its copied stdio buffers.
    if (!environment.workingDirectory.empty() && ::chdir(environment.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    if (environment.fileLimit != 0) {
      const rlimit files{environment.fileLimit, environment.fileLimit};
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::setenv("XDG_STATE_HOME", environment.state.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", environment.config.Path().c_str(), 1);
    if (!environment.home.empty()) {
      ::setenv("HOME", environment.home.c_str(), 1);
    }
    if (environment.dbusAddress.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", environment.dbusAddress.c_str(), 1);
    }
    // Opened before the change of user, so the other user needs no right to create it. O_CLOEXEC
    // closes logFd at execv, but the dup2 copy on stderr does not inherit that flag and stays
    // open.
    const int logFd = ::open(mLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (logFd >= 0) {
      ::dup2(logFd, STDERR_FILENO);
    }
    if (passed.fd >= 0) {
      // dup2 clears close-on-exec on the new descriptor 3. A socket that is already 3 is left
      // alone, so it must come without that flag. The log is on stderr by now, so replacing 3 does
      // no harm even if logFd had that number.
      if (passed.fd != 3) ::dup2(passed.fd, 3);
      ::setenv("LISTEN_FDS", "1", 1);
      ::setenv("LISTEN_PID", std::to_string(passed.forThisProcess ? ::getpid() : ::getppid()).c_str(), 1);
    }
    // Comes last because the steps above may need the original user's rights.
    if (environment.runAs != nullptr && !qzsso_test::BecomeUser(*environment.runAs)) {
      ::_exit(125);
    }
    // These pointers refer into the strings of arguments, which must not change before execv.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

ServerProcess::~ServerProcess() {
  // Once the status has been collected the pid may belong to another process, so no signal is
  // sent.
  if (!mExitStatus && mPid > 0) {
    Terminate();
    if (!WaitForExit(std::chrono::seconds(10))) {
      ::kill(mPid, SIGKILL);
      WaitForExit(std::chrono::seconds(5));
    }
  }
}

bool ServerProcess::WaitUntilListening(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // This is a real connection, so the server sees a client that connects and leaves at once.
    const int fd = ConnectTo(mSocketPath);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (WaitForExit(std::chrono::milliseconds(0))) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Checks at least once, even with a zero limit. waitpid can reap a child only once, so the status
// is stored and later calls return the stored value.
std::optional<int> ServerProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (mExitStatus) {
    return mExitStatus;
  }
  const auto deadline = Clock::now() + limit;
  do {
    int status = 0;
    const pid_t result = ::waitpid(mPid, &status, WNOHANG);
    if (result == mPid) {
      // A death by signal is reported the shell's way: SIGTERM (15) gives 143, SIGKILL (9) gives
      // 137.
      mExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return mExitStatus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

void ServerProcess::Terminate() {
  if (!mExitStatus && mPid > 0) {
    ::kill(mPid, SIGTERM);
  }
}

std::string ServerProcess::Log() const {
  std::ifstream file(mLogPath);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// A failed connection does not throw; it leaves mFd at -1, which Connected() reports.
LineClient::LineClient(const std::string& socketPath) : mFd(ConnectTo(socketPath)) {}

LineClient::~LineClient() {
  if (mFd >= 0) {
    ::close(mFd);
  }
}

bool LineClient::SendRaw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test.
    const ssize_t count = ::send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool LineClient::Send(const Json::Value& message) { return SendRaw(Protocol::ToLine(message)); }

std::optional<std::string> LineClient::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // The buffer is searched before the closed flag and the deadline, so lines already received
    // are still delivered after either. With "a\nb" buffered, "a" is returned and "b" waits for
    // its newline.
    const std::size_t newline = mBuffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = mBuffer.substr(0, newline);
      mBuffer.erase(0, newline + 1);
      return line;
    }
    if (mClosed || mFd < 0) {
      return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Also keeps a negative timeout from poll, which would wait without limit.
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd descriptor{mFd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above ends the
    // loop.
    if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char chunk[65536];
    const ssize_t count = ::recv(mFd, chunk, sizeof(chunk), 0);
    if (count <= 0) {
      mClosed = true;
      continue;
    }
    mBuffer.append(chunk, static_cast<std::size_t>(count));
  }
}

std::optional<Json::Value> LineClient::Receive(std::chrono::milliseconds limit) {
  std::optional<std::string> line = ReadLine(limit);
  if (!line) {
    return std::nullopt;
  }
  return Protocol::ParseObjectLine(*line);
}

std::optional<Json::Value> LineClient::ReceiveAnswer(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped to zero rather than given up, so lines already buffered are still examined after the
    // deadline.
    std::optional<Json::Value> message = Receive(std::max(left, std::chrono::milliseconds(0)));
    if (!message) {
      return std::nullopt;
    }
    if (!Protocol::IsEvent(*message)) {
      return message;
    }
    mEvents.push_back(*message);
  }
}

// Kept events come first, oldest first. Answers met while waiting are dropped, so collect an
// expected answer before calling this.
std::optional<Json::Value> LineClient::NextEvent(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (mEvents.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    std::optional<Json::Value> message = Receive(left);
    if (!message) {
      return std::nullopt;
    }
    if (Protocol::IsEvent(*message)) {
      mEvents.push_back(*message);
    }
  }
  Json::Value event = mEvents.front();
  mEvents.erase(mEvents.begin());
  return event;
}

std::optional<Json::Value> LineClient::Call(const std::string& op, const Json::Value& arguments,
                                            std::chrono::milliseconds limit) {
  // Signed on purpose to match: JsonCpp's equality compares the value type as well as the number.
  const Json::Value id = Json::Int64(mNextId++);
  Json::Value request = Protocol::MakeRequest(id, op);
  // The default null value adds nothing; a member named like one of the request's own fields
  // replaces it.
  if (arguments.isObject()) {
    for (const std::string& name : arguments.getMemberNames()) {
      request[name] = arguments[name];
    }
  }
  if (!Send(request)) {
    return std::nullopt;
  }
  const auto deadline = Clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<Json::Value> answer = ReceiveAnswer(std::max(left, std::chrono::milliseconds(0)));
    // An answer with another id is discarded and the wait goes on within the same deadline.
    if (!answer || (*answer)["id"] == id) {
      return answer;
    }
  }
}

bool LineClient::WaitForClose(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!mClosed && Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    ReadLine(left);
    // Drops any further lines and partial text, so the next ReadLine goes straight to the socket;
    // events kept in mEvents stay.
    mBuffer.clear();
  }
  return mClosed;
}

}  // namespace QzSSO::ServerTest
