// The real test OpenID provider (tests/oidc, oidc-provider on Node) on 127.0.0.1 with a free
// port, started and stopped by the test, and the scripted user agent that plays the browser.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/E2ESession.h"
#include "support/TestTree.h"

namespace qzsso_e2e {

inline std::string OidcFolder() { return std::string(QZSSO_E2E_SOURCE_DIR) + "/tests/oidc"; }

class TestProvider {
 public:
  // Fails the test with a clear message when Node or the provider's packages are missing: the
  // project's scripts install both, so a missing one is a broken machine, not a reason to skip.
  explicit TestProvider(std::vector<std::string> options = {}) {
    if (access((OidcFolder() + "/node_modules/oidc-provider").c_str(), F_OK) != 0) {
      throw std::runtime_error("tests/oidc/node_modules is missing: run scripts/install-deps.sh (npm ci)");
    }
    const std::string script = OidcFolder() + "/provider.mjs";
    std::vector<std::string> texts{"node", script, "--port", "0"};
    texts.insert(texts.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(&text[0]);
    argv.push_back(nullptr);
    const std::string errorLog = mScratch.Path("provider.err");
    // Both to files: the provider writes more than its first line to stdout, and a pipe nobody
    // reads any more would end it with EPIPE.
    const std::string outputLog = mScratch.Path("provider.out");
    mPid = fork();
    if (mPid < 0) throw std::runtime_error("fork failed");
    if (mPid == 0) {
      const int output = open(outputLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (output >= 0) dup2(output, STDOUT_FILENO);
      const int errors = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errors >= 0) dup2(errors, STDERR_FILENO);
      execvp("node", argv.data());
      _exit(127);
    }
    mIssuer = WaitForFirstLine(outputLog, std::chrono::seconds(30));
    if (mIssuer.compare(0, 17, "http://127.0.0.1:") != 0) {
      Stop();
      throw std::runtime_error("the test provider did not start: " + ReadWholeFile(errorLog));
    }
  }
  ~TestProvider() { Stop(); }
  TestProvider(const TestProvider&) = delete;
  TestProvider& operator=(const TestProvider&) = delete;

  const std::string& Issuer() const { return mIssuer; }
  // What the provider wrote to its standard error, for failure messages.
  std::string Errors() const { return ReadWholeFile(mScratch.Path("provider.err")); }

  // A provider.json for the server, in the scratch folder; its path.
  std::string WriteConfig(const std::string& scopes = "\"openid\", \"profile\", \"email\", \"api.read\"") {
    const std::string path = mScratch.Path("provider.json");
    qzsso_test::WriteFile(
        path, "{\"issuer\": \"" + mIssuer + "\", \"client_id\": \"qzsso-test\", \"scopes\": [" + scopes + "]}\n");
    return path;
  }

  void Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    // Bounded: SIGKILL after two seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
        mPid = -1;
        return;
      }
      usleep(10000);
    }
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

 private:
  // Bounded: the issuer line, or "" when the provider ended or the limit passed first.
  std::string WaitForFirstLine(const std::string& file, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string output = ReadWholeFile(file);
      if (output.find('\n') != std::string::npos) return output.substr(0, output.find('\n'));
      if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
        mPid = -1;
        return std::string();
      }
      usleep(20000);
    }
    return std::string();
  }

  qzsso_test::TempDir mScratch;
  pid_t mPid = -1;
  std::string mIssuer;
};

// Runs the scripted user agent: "browser <address> <login>" or "device <uri> <code> <login>".
// Its last line is its JSON verdict; it bounds itself to 20 s.
inline qzsso_test::ProgramResult RunUserAgent(const std::vector<std::string>& arguments) {
  std::string command = "timeout -k 5 30 node " + qzsso_test::ShellQuote(OidcFolder() + "/useragent.mjs");
  for (const std::string& argument : arguments) command += " " + qzsso_test::ShellQuote(argument);
  return qzsso_test::RunProgram(command);
}

}  // namespace qzsso_e2e
