// One user's desktop session for the end-to-end tests: fresh XDG folders, a host folder with the
// one-line client configuration that leads the library to the installed server application, and
// host processes run in that environment with a bound on their time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestTree.h"
#include "support/UserLog.h"

namespace qzsso_e2e {

// Read with stdio: GCC 12 sees a false null dereference in istreambuf_iterator once inlined.
inline std::string ReadWholeFile(const std::string& path) {
  std::string content;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  char chunk[4096];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, count);
  std::fclose(file);
  return content;
}

// The library's log file, which the plug-in (and the server it starts) write to: one per user,
// under the home directory the password database names.
inline std::string LogFile() { return qzsso_test::UserLogFile(); }

// The installed tree's server application, as cmake --install laid it out.
inline std::string InstalledServerApp() { return std::string(QZSSO_E2E_PREFIX) + "/" + QZSSO_E2E_SERVER_APP_DIR; }

struct HostRun {
  int exitStatus = -1;
  std::string output;
  std::chrono::microseconds elapsed{0};
  std::chrono::microseconds cpuTime{0};  // of the host and everything it waited for

  // The value of "key=..." on the first line that holds it; "" when none does.
  std::string Value(const std::string& key) const {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string word;
      while (words >> word) {
        if (word.compare(0, key.size() + 1, key + "=") == 0) {
          if (key == "name" || key == "claims" || key == "login_result" || key == "authorization_url") {
            return line.substr(line.find('=') + 1);
          }
          return word.substr(key.size() + 1);
        }
      }
    }
    return std::string();
  }
  bool Has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// A host running in the background, read line by line while the test plays the browser.
class BackgroundHost {
 public:
  // input: what the program reads on its standard input (a secret it must not get on its command
  // line), a few lines that fit the pipe; without it, standard input is the caller's.
  explicit BackgroundHost(const std::string& command, const std::string& input = {}) {
    const qzsso_test::StartedProgram started = qzsso_test::StartProgram(command, input);
    mPid = started.pid;
    mFd = started.output;
  }
  ~BackgroundHost() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mFd >= 0) close(mFd);
  }
  BackgroundHost(const BackgroundHost&) = delete;
  BackgroundHost& operator=(const BackgroundHost&) = delete;

  // Reads until a line starts with prefix (its rest is returned) or the limit passes ("").
  std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::string::size_type start = 0;
      while (start < mOutput.size()) {
        const std::string::size_type end = mOutput.find('\n', start);
        if (end == std::string::npos) break;
        const std::string line = mOutput.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0 && mSeen.insert(start).second)
          return line.substr(prefix.size());
        start = end + 1;
      }
      if (std::chrono::steady_clock::now() >= deadline || !ReadSome(deadline)) return std::string();
    }
  }

  // Waits (bounded) for the host to end; its output and exit status.
  HostRun Finish(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    HostRun run;
    run.output = mOutput;
    int status = 0;
    while (mPid > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      usleep(10000);
    }
    return run;
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (mFd < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{mFd, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t count = read(mFd, chunk, sizeof chunk);
    if (count <= 0) {
      close(mFd);
      mFd = -1;
      return false;
    }
    mOutput.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  pid_t mPid = -1;
  int mFd = -1;
  std::string mOutput;
  std::set<std::string::size_type> mSeen;
};

class DesktopSession {
 public:
  // serverAppsDir: the folder the client configuration's "searchPaths" names. Without a client
  // configuration the installed server application is linked into the host's own folder, where
  // the library's default search looks ("%ExePath%").
  enum class ClientConfig { kSearchPaths, kNone };
  explicit DesktopSession(const std::string& serverAppsDir = "", ClientConfig config = ClientConfig::kSearchPaths) {
    for (const char* folder : {"runtime", "state", "config"}) {
      qzsso_test::MakeDirs(mRoot.Path(folder));
      chmod(mRoot.Path(folder).c_str(), 0700);
    }
    const std::string apps = serverAppsDir.empty() ? InstalledServerAppParent() : serverAppsDir;
    if (config == ClientConfig::kSearchPaths) {
      qzsso_test::WriteFile(mRoot.Path("host/SSOClient.config"),
                            "{\"ssoServer\": {\"searchPaths\": \"" + apps + "\"}}\n");
    } else {
      qzsso_test::Symlink(InstalledServerApp(), mRoot.Path("host/QzSSO-v2.app"));
    }
    qzsso_test::CopyExecutable(QZSSO_E2E_HOST_PROGRAM, HostProgram());
  }

  static std::string InstalledServerAppParent() {
    const std::string app = InstalledServerApp();
    return app.substr(0, app.rfind('/'));
  }

  std::string Path(const std::string& relative) const { return mRoot.Path(relative); }
  std::string HostProgram() const { return mRoot.Path("host/qzsso_e2e_host"); }

  // What a server started in this session needs besides its defaults.
  std::vector<std::string> ServerArguments(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments;
    if (geteuid() == 0) arguments.push_back("--allow-root");
    // A server a failed test leaves behind ends by itself.
    arguments.insert(arguments.end(), {"--idle-timeout", "60"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // A server the plug-in started in this session is nobody's child: it is stopped here.
  ~DesktopSession() { StopServer(); }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Runs the host with the steps, at most limitSeconds; the session's environment applies. A
  // step's password, written login-password:USER:PASSWORD or proxy-set:HOST:PORT:USER:PASSWORD,
  // goes to the host on its standard input, never onto its command line.
  HostRun RunHost(const std::vector<std::string>& steps, const std::vector<std::string>& serverArguments,
                  int limitSeconds = 120) const {
    const HostSteps split = WithoutSecrets(steps);
    const auto start = std::chrono::steady_clock::now();
    const qzsso_test::ProgramResult result =
        qzsso_test::RunProgram(Command(split.steps, serverArguments, limitSeconds), split.secrets);
    HostRun run;
    run.exitStatus = result.exitStatus;
    run.output = result.output;
    run.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return run;
  }

  // The command line of a host run in the background, which has no standard input to give a
  // password: steps with one are refused.
  std::string HostCommand(const std::vector<std::string>& steps, const std::vector<std::string>& serverArguments,
                          int limitSeconds = 120) const {
    const HostSteps split = WithoutSecrets(steps);
    if (!split.secrets.empty()) throw std::logic_error("a host in the background takes no step with a password");
    return Command(split.steps, serverArguments, limitSeconds);
  }

  // Runs any program of this user's session from the host folder, at most limitSeconds, input on
  // its standard input.
  HostRun RunInSession(const std::string& program, const std::vector<std::string>& arguments, int limitSeconds = 60,
                       const std::string& input = {}) const {
    std::string command = "cd " + qzsso_test::ShellQuote(mRoot.Path("host")) + " && exec env" + Environment() +
                          " timeout -k 5 " + std::to_string(limitSeconds) + " " + qzsso_test::ShellQuote(program);
    for (const std::string& argument : arguments) command += " " + qzsso_test::ShellQuote(argument);
    const qzsso_test::ProgramResult result = qzsso_test::RunProgram(command, input);
    HostRun run;
    run.exitStatus = result.exitStatus;
    run.output = result.output;
    run.cpuTime = result.cpuTime;
    return run;
  }

  // Without XDG_RUNTIME_DIR the host and its server find their folder on their own (under the
  // state folder here, as there is no login manager's folder for the test's user).
  void UnsetRuntimeDir() { mWithRuntimeDir = false; }

  std::string SocketPath() const {
    return mWithRuntimeDir ? mRoot.Path("runtime/qzsso/Quenthal.SSO.DefaultServer-v2.sock")
                           : mRoot.Path("state/qzsso/run/Quenthal.SSO.DefaultServer-v2.sock");
  }

  // Sends `shutdown` on the session's socket and waits (bounded) until the socket is gone: a
  // server the plug-in started is nobody's child, so the test ends it this way.
  void StopServer() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath();
    if (path.size() < sizeof address.sun_path) std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "{\"v\":1,\"id\":1,\"op\":\"shutdown\"}\n";
      (void)!write(fd, request.data(), request.size());
      char answer[256];
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 2000) > 0) (void)!read(fd, answer, sizeof answer);
    }
    close(fd);
    for (int attempt = 0; attempt < 500 && access(path.c_str(), F_OK) == 0; ++attempt) usleep(10000);
  }

  std::string Environment() const {
    // No session bus: the person's own keyring is never touched by a test.
    return std::string(" -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS") +
           (mWithRuntimeDir ? " XDG_RUNTIME_DIR=" + qzsso_test::ShellQuote(mRoot.Path("runtime"))
                            : " -u XDG_RUNTIME_DIR") +
           " XDG_STATE_HOME=" + qzsso_test::ShellQuote(mRoot.Path("state")) +
           " XDG_CONFIG_HOME=" + qzsso_test::ShellQuote(mRoot.Path("config")) + mExtraEnvironment;
  }

  // A variable every later host of the session gets (DISPLAY for a session with a desktop).
  void SetVariable(const std::string& name, const std::string& value) {
    mExtraEnvironment += " " + name + "=" + qzsso_test::ShellQuote(value);
  }

 private:
  struct HostSteps {
    std::vector<std::string> steps;
    std::string secrets;  // a line each
  };

  // Each step with a password loses it to the secrets, in the order of the steps; the password is
  // what follows the step's fields (a login's user, a proxy's host, port and user).
  static HostSteps WithoutSecrets(const std::vector<std::string>& steps) {
    HostSteps split;
    for (const std::string& step : steps) {
      const std::string::size_type name = step.find_first_not_of('!');
      if (name == std::string::npos) {
        split.steps.push_back(step);
        continue;
      }
      const std::string::size_type nameEnd = step.find(':', name);
      const std::string stepName = step.substr(name, nameEnd == std::string::npos ? std::string::npos : nameEnd - name);
      const int fields = stepName == "login-password" ? 1 : stepName == "proxy-set" ? 3 : 0;
      std::string::size_type end = nameEnd;
      for (int field = 0; field < fields && end != std::string::npos; ++field) end = step.find(':', end + 1);
      if (fields == 0 || end == std::string::npos) {
        split.steps.push_back(step);
        continue;
      }
      split.steps.push_back(step.substr(0, end));
      split.secrets += step.substr(end + 1) + "\n";
    }
    return split;
  }

  std::string Command(const std::vector<std::string>& steps, const std::vector<std::string>& serverArguments,
                      int limitSeconds) const {
    std::string command = "cd " + qzsso_test::ShellQuote(mRoot.Path("host")) + " && exec env" + Environment() +
                          " timeout -k 5 " + std::to_string(limitSeconds) + " " + qzsso_test::ShellQuote(HostProgram());
    for (const std::string& argument : serverArguments) command += " --server-arg " + qzsso_test::ShellQuote(argument);
    for (const std::string& step : steps) command += " " + qzsso_test::ShellQuote(step);
    return command;
  }

  std::string mExtraEnvironment;
  qzsso_test::TempDir mRoot;
  bool mWithRuntimeDir = true;
};

}  // namespace qzsso_e2e
