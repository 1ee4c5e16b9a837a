// Child processes started with an environment of their own, each wait bounded.
#include "SecretServiceFixture.h"

#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Protocol/Messages.h"

namespace QzSSO::ServerTest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kDbusDaemon[] = "/usr/bin/dbus-daemon";
constexpr char kKeyringDaemon[] = "/usr/bin/gnome-keyring-daemon";
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kKeyringPassword[] = "keyring-test-password";

// Starts argv with these variables set (an empty value removes one), stdin from the pipe's read end
// when given, stdout into outFd when given, stderr into the log.
pid_t Spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables, int stdinFd,
            int stdoutFd, const std::string& logPath) {
  const pid_t pid = ::fork();
  if (pid != 0) {
    return pid;
  }
  for (const auto& [name, value] : variables) {
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ::dup2(stdinFd >= 0 ? stdinFd : nullFd, STDIN_FILENO);
  ::dup2(stdoutFd >= 0 ? stdoutFd : nullFd, STDOUT_FILENO);
  const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::dup2(logFd >= 0 ? logFd : nullFd, STDERR_FILENO);
  std::vector<char*> argv;
  std::vector<std::string> storage = arguments;
  for (std::string& argument : storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Ends the process (SIGTERM, then SIGKILL after 5 s) and reaps it.
void EndProcess(pid_t& pid) {
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

std::string LookScript() { return std::string(QZSSO_SERVER_TEST_SCRIPTS) + "/keyring_look.py"; }

}  // namespace

SecretServiceFixture::SecretServiceFixture(std::string home) : mHome(std::move(home)) {
  for (const char* tool : {kDbusDaemon, kKeyringDaemon, kPython}) {
    if (::access(tool, X_OK) != 0) {
      mProblem = std::string(tool) + " is missing: run scripts/install-deps.sh";
      return;
    }
  }
  const std::string socketPath = mFolder.Path() + "/bus";
  const std::string configPath = mFolder.Path() + "/bus.conf";
  ::mkdir((mFolder.Path() + "/services").c_str(), 0700);
  ::mkdir((mFolder.Path() + "/run").c_str(), 0700);
  std::ofstream(configPath)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socketPath << "</listen><servicedir>" << mFolder.Path()
      << "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  mAddress = "unix:path=" + socketPath;
  mBus = Spawn({kDbusDaemon, "--nofork", "--nopidfile", "--config-file=" + configPath}, {}, -1, -1,
               mFolder.Path() + "/bus.log");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!PathExists(socketPath)) {
    if (Clock::now() > deadline) {
      mProblem = "dbus-daemon did not start";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!StartKeyring()) {
    mProblem = "gnome-keyring-daemon did not come up";
  }
}

SecretServiceFixture::~SecretServiceFixture() {
  EndProcess(mKeyring);
  EndProcess(mBus);
}

bool SecretServiceFixture::StartKeyring() {
  EndProcess(mKeyring);
  int password[2];
  if (::pipe2(password, O_CLOEXEC) != 0) {
    return false;
  }
  mKeyring = Spawn({kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"},
                   {{"HOME", mHome},
                    {"XDG_DATA_HOME", ""},
                    {"XDG_RUNTIME_DIR", mFolder.Path() + "/run"},
                    {"DBUS_SESSION_BUS_ADDRESS", mAddress},
                    {"DISPLAY", ""},
                    {"WAYLAND_DISPLAY", ""}},
                   password[0], -1, mFolder.Path() + "/keyring.log");
  ::close(password[0]);
  const std::string text = kKeyringPassword;
  const bool written = ::write(password[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(password[1]);
  return written && Look({"wait"}).has_value();
}

void SecretServiceFixture::StopKeyring() { EndProcess(mKeyring); }

std::optional<std::string> SecretServiceFixture::Look(const std::vector<std::string>& arguments,
                                                      const std::string& input) const {
  int output[2];
  int feed[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  if (::pipe2(feed, O_CLOEXEC) != 0) {
    ::close(output[0]);
    ::close(output[1]);
    return std::nullopt;
  }
  std::vector<std::string> command{kPython, LookScript()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  pid_t pid =
      Spawn(command, {{"DBUS_SESSION_BUS_ADDRESS", mAddress}}, feed[0], output[1], mFolder.Path() + "/look.log");
  ::close(feed[0]);
  ::close(output[1]);
  if (!input.empty() && ::write(feed[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ::close(feed[1]);
    ::close(output[0]);
    EndProcess(pid);
    return std::nullopt;
  }
  ::close(feed[1]);
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    pollfd descriptor{output[0], POLLIN, 0};
    if (::poll(&descriptor, 1, 100) <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t count = ::read(output[0], chunk, sizeof chunk);
    if (count <= 0) {
      break;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(output[0]);
  int status = 0;
  const auto reapDeadline = Clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > reapDeadline) {
      EndProcess(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

Json::Value SecretServiceFixture::Items() const {
  const std::optional<std::string> text = Look({"items"});
  if (!text) {
    return Json::Value(Json::nullValue);
  }
  Json::Value wrapped = Protocol::ParseObjectLine("{\"items\":" + *text + "}").value_or(Json::Value());
  return wrapped["items"];
}

std::vector<Json::Value> SecretServiceFixture::ItemsWith(const std::map<std::string, std::string>& attributes) const {
  std::vector<Json::Value> found;
  for (const Json::Value& item : Items()) {
    bool matches = true;
    for (const auto& [name, value] : attributes) {
      matches = matches && item["attributes"][name].asString() == value;
    }
    if (matches) {
      found.push_back(item);
    }
  }
  return found;
}

bool SecretServiceFixture::Lock() const { return Look({"lock"}).has_value(); }

bool SecretServiceFixture::Put(const std::string& label, const std::string& schema,
                               const std::map<std::string, std::string>& attributes, const std::string& secret) const {
  std::vector<std::string> arguments{"put", label, schema};
  for (const auto& [name, value] : attributes) {
    arguments.push_back(name + "=" + value);
  }
  return Look(arguments, secret).has_value();
}

}  // namespace QzSSO::ServerTest
