// One user's desktop session for the end-to-end tests: fresh XDG folders, a host folder with the
// one-line client configuration that leads the library to the installed server application, and
// host processes run in that environment with a bound on their time.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestTree.h"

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
inline std::string LogFile() {
  const passwd* user = getpwuid(getuid());
  return std::string(user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "") +
         "/.local/share/Quenthal/Web Services/Log/WebServices.log";
}

// The installed tree's server application, as cmake --install laid it out.
inline std::string InstalledServerApp() { return std::string(QZSSO_E2E_PREFIX) + "/" + QZSSO_E2E_SERVER_APP_DIR; }

struct HostRun {
  int exitStatus = -1;
  std::string output;
  std::chrono::milliseconds elapsed{0};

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

class DesktopSession {
 public:
  // serverAppsDir: the folder the client configuration's "searchPaths" names.
  explicit DesktopSession(const std::string& serverAppsDir = "") {
    for (const char* folder : {"runtime", "state", "config"}) {
      qzsso_test::MakeDirs(mRoot.Path(folder));
      chmod(mRoot.Path(folder).c_str(), 0700);
    }
    const std::string apps = serverAppsDir.empty() ? InstalledServerAppParent() : serverAppsDir;
    qzsso_test::WriteFile(mRoot.Path("host/SSOClient.config"),
                          "{\"ssoServer\": {\"searchPaths\": \"" + apps + "\"}}\n");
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
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // Runs the host with the steps, at most limitSeconds; the session's environment applies.
  HostRun RunHost(const std::vector<std::string>& steps, const std::vector<std::string>& serverArguments,
                  int limitSeconds = 120) const {
    std::string command = "cd " + qzsso_test::ShellQuote(mRoot.Path("host")) + " && env" + Environment() +
                          " timeout -k 5 " + std::to_string(limitSeconds) + " " + qzsso_test::ShellQuote(HostProgram());
    for (const std::string& argument : serverArguments) command += " --server-arg " + qzsso_test::ShellQuote(argument);
    for (const std::string& step : steps) command += " " + qzsso_test::ShellQuote(step);
    const auto start = std::chrono::steady_clock::now();
    const qzsso_test::ProgramResult result = qzsso_test::RunProgram(command);
    HostRun run;
    run.exitStatus = result.exitStatus;
    run.output = result.output;
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return run;
  }

  std::string Environment() const {
    return " -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + qzsso_test::ShellQuote(mRoot.Path("runtime")) +
           " XDG_STATE_HOME=" + qzsso_test::ShellQuote(mRoot.Path("state")) +
           " XDG_CONFIG_HOME=" + qzsso_test::ShellQuote(mRoot.Path("config"));
  }

 private:
  qzsso_test::TempDir mRoot;
};

}  // namespace qzsso_e2e
