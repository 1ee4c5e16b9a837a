// A host program for the fault table: it runs one case (a plug-in load, a bundle query) on a
// thread of its own while another thread keeps taking the library's process-wide lock, and
// reports whether the case ended and whether the other thread went on.
//
//   qzsso_fault_host <report file> <platform root> <step>...
//
// Steps: "support <dir>" (the host's support-file directory), "setlocale" (the locale the
// environment names), "cwd-gone <dir>" (work in a directory, then remove it), "load" (the first
// interface request), "plist <bundle> <key>", "findapp <identifier>", "exedir",
// "openssl" (the OpenSSL module choice). The report gets
// "message 1 <level> <text>" for every library message (through a logger the host installs, so
// that nothing waits in the queue), one "<key> <value>" line per finding, and at the end "case
// done" or "case hung" and "heartbeat went on" or "heartbeat stopped".
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/WebServicesManagerImp.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdPlatformOverride.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "support/QuietLogger.h"
#include "support/ReportField.h"

namespace {

using Quenthal::StdUtil::StdGeneralUtil::PlatformPath;
using Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

constexpr auto kCaseDeadline = std::chrono::seconds(20);
constexpr auto kHeartbeatDeadline = std::chrono::seconds(10);

std::wstring Wide(const std::string& text) { return StdStringUtil::Utf8ToWString(text); }

// Lines from several threads, each whole.
class Report {
 public:
  explicit Report(const char* path) : mFile(path) {}
  void Line(const std::string& line) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFile << line << "\n";
    mFile.flush();
  }
  void Value(const std::string& key, const std::wstring& value) { Line(key + " " + qzsso_test::ReportField(value)); }

 private:
  std::mutex mMutex;
  std::ofstream mFile;
};

class ReportingLogger : public qzsso_test::QuietLogger {
 public:
  explicit ReportingLogger(Report& report) : mReport(report) {}
  void Log(const wchar_t* message, Quenthal::Log::LogLevel level) override {
    mReport.Line("message 1 " + std::to_string(level) + " " + qzsso_test::ReportField(message));
  }

 private:
  Report& mReport;
};

void Load(Report& report) {
  const auto manager = SSOClientManager::GetInstance();
  report.Line(std::string("get module ") + (manager->GetSSOClientModule() ? "ok" : "empty"));
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  report.Value("configfile", manager->mClientConfigFile);
  report.Value("appname", manager->mClientConfig.ssoServer.appName);
  report.Value("searchpaths", StdStringUtil::Join(manager->mClientConfig.ssoServer.searchPaths, L";"));
  report.Value("serverapp", manager->mSSOServerAppPath);
  report.Value("compatfile", manager->mVersionCompatibilityFile);
  report.Value("pluginmodule", manager->mSSOClientPluginModule);
}

// Runs the steps; false for a step it does not know.
bool RunSteps(Report& report, const std::vector<std::string>& steps) {
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const std::string& step = steps[index];
    auto next = [&]() { return index + 1 < steps.size() ? steps[++index] : std::string(); };
    if (step == "support") {
      WebServicesManagerImp::mSupportFileSearchPaths = {Wide(next())};
    } else if (step == "setlocale") {
      const char* locale = std::setlocale(LC_ALL, "");
      report.Line(std::string("locale ") + (locale != nullptr ? locale : "refused"));
    } else if (step == "cwd-gone") {
      const std::string directory = next();
      const bool gone = chdir(directory.c_str()) == 0 && rmdir(directory.c_str()) == 0;
      report.Line(std::string("cwd ") + (gone ? "gone" : "kept"));
    } else if (step == "load") {
      Load(report);
    } else if (step == "plist") {
      const std::string bundle = next();
      const std::string key = next();
      report.Value("plist", StdGeneralUtil::GetPlistValueFromBundle(Wide(bundle), Wide(key)));
    } else if (step == "findapp") {
      report.Value("app", StdGeneralUtil::GetBundleFile(Wide(next())));
    } else if (step == "openssl") {
      const auto manager = SSOClientManager::GetInstance();
      std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
      manager->LocateOpenSslModuleCompatibleVersion();
      report.Value("opensslmodule", manager->mOpenSslModule);
    } else if (step == "exedir") {
      report.Value("exedir", StdGeneralUtil::GetAppExeDirPath());
    } else {
      report.Line("unknown step " + step);
      return false;
    }
  }
  return true;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qzsso_fault_host <report file> <platform root> <step>...\n");
    return 2;
  }
  Report report(argv[1]);
  const std::string root = argv[2];
  const std::vector<std::string> steps(argv + 3, argv + argc);
  ScopedPlatformOverride libraryAppSupport(PlatformPath::kLibraryAppSupport, Wide(root + "/LibraryAppSupport"));
  ScopedPlatformOverride programFiles(PlatformPath::kProgramFiles, Wide(root + "/Applications"));
  ScopedPlatformOverride appData(PlatformPath::kAppData, Wide(root + "/AppData"));
  _logger = std::make_shared<ReportingLogger>(report);

  // Another thread of the host, making calls that need the library's lock all along.
  std::atomic<bool> stop{false};
  std::atomic<long> beats{0};
  std::thread heartbeat([&] {
    while (!stop.load()) {
      const auto manager = SSOClientManager::GetInstance();
      {
        std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
        ++beats;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::atomic<bool> done{false};
  std::atomic<bool> known{true};
  std::thread caseThread([&] {
    known = RunSteps(report, steps);
    done = true;
  });

  if (!WaitFor([&] { return done.load(); }, kCaseDeadline)) {
    report.Line("case hung");
    // The case thread cannot be stopped; leaving at once is the only way out.
    _exit(3);
  }
  caseThread.join();
  report.Line("case done");
  const long beatsAfterCase = beats.load();
  const bool wentOn = WaitFor([&] { return beats.load() >= beatsAfterCase + 5; }, kHeartbeatDeadline);
  report.Line(std::string("heartbeat ") + (wentOn ? "went on" : "stopped"));
  stop = true;
  heartbeat.join();
  return known ? 0 : 2;
}
