// Runs tests/browser/driver.mjs: a real headless Chromium that plays the person through a scenario.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include <json/json.h>

#include "oidc/OidcProviderFixture.h"

#ifndef QZSSO_TEST_BROWSER_DIR
#error "QZSSO_TEST_BROWSER_DIR must name tests/browser"
#endif

namespace qzsso_test {

class BrowserRun {
 public:
  // Starts the browser on the scenario (see driver.mjs); Result waits for its answer.
  explicit BrowserRun(const Json::Value& scenario) {
    const std::string dir = QZSSO_TEST_BROWSER_DIR;
    struct stat info {};
    if (::stat((dir + "/node_modules/puppeteer-core/package.json").c_str(), &info) != 0) {
      throw std::runtime_error(dir + "/node_modules is missing: run scripts/install-deps.sh (npm ci in tests/browser)");
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    char logTemplate[] = "/tmp/qzsso-browser-XXXXXX";
    const int logFd = ::mkstemp(logTemplate);
    if (logFd >= 0) ::close(logFd);
    mLogFile = logTemplate;
    mChild = std::make_unique<detail::Child>(
        std::vector<std::string>{dir + "/driver.mjs", Json::writeString(writer, scenario)}, mLogFile);
  }
  ~BrowserRun() {
    mChild.reset();
    ::unlink(mLogFile.c_str());
  }

  // True once the browser stands at the provider's sign-in page (scenarios with pauseFile).
  bool WaitAtLogin() { return mChild->ReadLine(std::chrono::seconds(40)) == "at-login"; }

  Json::Value Result() {
    const std::string output = mChild->ReadAll(std::chrono::seconds(70));
    const std::size_t lastLine = output.find_last_of('\n', output.size() >= 2 ? output.size() - 2 : 0);
    Json::Value result = detail::ParseJson(lastLine == std::string::npos ? output : output.substr(lastLine + 1));
    if (!result["ok"].asBool()) {
      ADD_FAILURE() << "the browser run failed: " << output << "\n" << detail::ReadText(mLogFile).substr(0, 3000);
    }
    return result;
  }

 private:
  std::unique_ptr<detail::Child> mChild;
  std::string mLogFile;
};

// Releases a scenario's pause.
inline void Touch(const std::string& file) { std::ofstream(file) << "go\n"; }

}  // namespace qzsso_test
