// A small host program that drives the client manager step by step, so that each test gets a
// process of its own: the plug-in stays loaded and the logger stays set for a process's life.
//
//   qzsso_manager_host <report file> <platform root> <step>...
//
// The platform root stands in for the machine's standard folders. The report file receives one
// line per finding; standard output is left to the library's console messages and to the
// "print" and "wprint" steps.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QzSSOServices/ISSOClientFactory.h>
#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOServerManager.h>
#include <QzSSOServices/WebServicesManagerImp.h>

#include "Shared/StdUtil/StdPlatformOverride.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "plugins/TestPluginRecord.h"
#include "support/ReportField.h"

namespace {

using Quenthal::StdUtil::StdGeneralUtil::PlatformPath;
using Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

std::wstring Wide(const std::string& text) { return StdStringUtil::Utf8ToWString(text); }

using qzsso_test::ReportField;

bool Ask(const std::string& which) {
  const auto manager = SSOClientManager::GetInstance();
  if (which == "module") return manager->GetSSOClientModule() != nullptr;
  if (which == "server") return manager->GetSSOServerManager() != nullptr;
  if (which == "client") return manager->GetSSOClient() != nullptr;
  if (which == "ui") return manager->GetSSOClientUI() != nullptr;
  if (which == "private") return manager->GetSSOClientPrivate() != nullptr;
  std::cerr << "unknown interface " << which << "\n";
  std::exit(2);
}

void ReportRecords(std::ofstream& report, const std::string& pluginPath) {
  void* module = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    report << "records none\n";
    return;
  }
  const auto accessor = reinterpret_cast<TestPluginRecordAccessor>(dlsym(module, kTestPluginRecordSymbol));
  if (accessor == nullptr) {
    report << "records none\n";
    return;
  }
  qzsso_test::TestPluginRecord& record = *accessor();
  std::lock_guard<std::mutex> lock(record.mutex);
  for (const auto& message : record.messages) {
    report << "message " << message.loggerId << " " << message.level << " " << ReportField(message.text) << "\n";
  }
  for (const auto& call : record.calls) report << "call " << call << "\n";
  for (const auto& name : record.loggerModuleNames) report << "loggername " << ReportField(name) << "\n";
  report << "appbundle " << ReportField(record.appBundlePath) << "\n";
  report << "executable " << ReportField(record.executablePath) << "\n";
  report << "processname " << record.processName << "\n";
  report << "servername " << record.serverName << "\n";
}

// Several threads make their first request at the same moment.
void ConcurrentFirstRequests(std::ofstream& report, int threadCount) {
  std::atomic<int> waiting{threadCount};
  std::vector<std::shared_ptr<SSOClientManager>> managers(threadCount);
  std::vector<int> obtained(threadCount, 0);
  std::vector<std::thread> threads;
  for (int index = 0; index < threadCount; ++index) {
    threads.emplace_back([&, index] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      managers[index] = SSOClientManager::GetInstance();
      obtained[index] = managers[index]->GetSSOClientModule() != nullptr;
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<SSOClientManager*> distinct;
  int obtainedCount = 0;
  for (int index = 0; index < threadCount; ++index) {
    distinct.insert(managers[index].get());
    obtainedCount += obtained[index];
  }
  report << "threads " << obtainedCount << " " << distinct.size() << "\n";
}

// Hosts that break the rule of one initialising thread: requests race with Uninitialize.
void RequestsAgainstUninitialize(std::ofstream& report, int iterations) {
  std::atomic<bool> stop{false};
  std::atomic<int> obtained{0};
  std::vector<std::thread> requesters;
  for (int index = 0; index < 3; ++index) {
    requesters.emplace_back([&] {
      while (!stop.load()) {
        if (SSOClientManager::GetInstance()->GetSSOServerManager() != nullptr) ++obtained;
      }
    });
  }
  // After each Uninitialize a request must get through again (a new manager, a new load) before
  // the next one, so that every release races with requests in flight.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  for (; rounds < iterations && std::chrono::steady_clock::now() < deadline; ++rounds) {
    SSOClientManager::Uninitialize();
    const int seen = obtained.load();
    while (obtained.load() == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  stop = true;
  for (auto& thread : requesters) thread.join();
  report << "stress " << (rounds == iterations ? "completed" : "timed out") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: qzsso_manager_host <report file> <platform root> <step>...\n";
    return 2;
  }
  std::ofstream report(argv[1]);
  const std::string root = argv[2];
  ScopedPlatformOverride libraryAppSupport(PlatformPath::kLibraryAppSupport, Wide(root + "/LibraryAppSupport"));
  ScopedPlatformOverride programFiles(PlatformPath::kProgramFiles, Wide(root + "/Applications"));
  ScopedPlatformOverride appData(PlatformPath::kAppData, Wide(root + "/AppData"));

  std::vector<std::string> steps(argv + 3, argv + argc);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const std::string& step = steps[index];
    auto next = [&]() -> std::string {
      if (index + 1 >= steps.size()) {
        std::cerr << "step " << step << " needs an argument\n";
        std::exit(2);
      }
      return steps[++index];
    };
    if (step == "support") {
      WebServicesManagerImp::mSupportFileSearchPaths = {Wide(next())};
    } else if (step == "get") {
      const std::string which = next();
      report << "get " << which << " " << (Ask(which) ? "ok" : "empty") << "\n";
    } else if (step == "repeat") {
      const int count = std::stoi(next());
      const std::string which = next();
      int obtained = 0;
      for (int call = 0; call < count; ++call) obtained += Ask(which);
      report << "repeat " << which << " " << obtained << "\n";
    } else if (step == "uninit") {
      SSOClientManager::Uninitialize();
    } else if (step == "threads") {
      ConcurrentFirstRequests(report, std::stoi(next()));
    } else if (step == "stress") {
      RequestsAgainstUninitialize(report, std::stoi(next()));
    } else if (step == "log") {
      const int level = std::stoi(next());
      SSOClientManager::LogOrQueue(Wide(next()), static_cast<Quenthal::Log::LogLevel>(level));
    } else if (step == "flush") {
      SSOClientManager::WriteQueuedLogs();
    } else if (step == "print") {
      std::printf("%s\n", next().c_str());
      std::fflush(stdout);
    } else if (step == "wprint") {
      std::wcout << Wide(next()) << std::endl;
    } else if (step == "queue") {
      std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
      for (const auto& entry : SSOClientManager::mLogs) {
        report << "queued " << entry.second << " " << ReportField(entry.first) << "\n";
      }
      report << "dropped " << SSOClientManager::mDroppedLogCount << "\n";
    } else if (step == "records") {
      ReportRecords(report, next());
    } else if (step == "global") {
      const std::string symbol = next();
      report << "global " << (dlsym(RTLD_DEFAULT, symbol.c_str()) != nullptr ? "yes" : "no") << "\n";
    } else if (step == "loaded") {
      const std::string path = next();
      report << "loaded " << (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr ? "yes" : "no") << "\n";
    } else {
      std::cerr << "unknown step " << step << "\n";
      return 2;
    }
    report.flush();
  }
  return 0;
}
