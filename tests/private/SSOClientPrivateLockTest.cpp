// Which private operations wait for the client manager's lock while another thread holds it.
#include <QzSSOServices/SSOClientPrivate.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "private/IsolatedHost.h"

namespace {

using Quenthal::SSOServices::SSOClientPrivate;
using qzsso_test::IsolatedHost;
using qzsso_test::Wide;

struct LockRow {
  const char* name;
  std::function<void()> call;
  bool waitsForLock;
};

std::vector<LockRow> LockRows() {
  return {
      {"GetSSOServerAppPath", [] { SSOClientPrivate::GetSSOServerAppPath(); }, true},
      {"GetSSOServerAppExeDirPath", [] { SSOClientPrivate::GetSSOServerAppExeDirPath(); }, true},
      {"GetSSOServerAppContentsPath", [] { SSOClientPrivate::GetSSOServerAppContentsPath(); }, true},
      {"GetSSOServerAppFrameworksPath", [] { SSOClientPrivate::GetSSOServerAppFrameworksPath(); }, true},
      {"GetSSOServerAppPluginsPath", [] { SSOClientPrivate::GetSSOServerAppPluginsPath(); }, true},
      {"GetSSOServerAppResourcesPath", [] { SSOClientPrivate::GetSSOServerAppResourcesPath(); }, true},
      {"GetSSOClientPluginModule", [] { SSOClientPrivate::GetSSOClientPluginModule(); }, true},
      {"GetOpenSslModule", [] { SSOClientPrivate::GetOpenSslModule(); }, true},
      {"GetSSOClientConfigFile", [] { SSOClientPrivate::GetSSOClientConfigFile(); }, true},
      {"GetSSOClientConfigFileOverride", [] { SSOClientPrivate::GetSSOClientConfigFileOverride(); }, true},
      {"SetSSOClientConfigFileOverride", [] { SSOClientPrivate::SetSSOClientConfigFileOverride(L"x.config"); }, true},
      {"ExpandPathVariables",
       [] {
         std::wstring path = L"%ExePath%";
         SSOClientPrivate::ExpandPathVariables(path);
       },
       true},
      {"GetModuleDirPath", [] { SSOClientPrivate::GetModuleDirPath(L"libc.so.6"); }, true},
      {"GetLogFile", [] { SSOClientPrivate::GetLogFile(); }, false},
  };
}

// Every resolver field is filled on first use; two threads must never run the same first search
// together, so even the queries that need nothing else from the manager wait for its lock.
TEST(SSOClientPrivateLockTest, EveryResolverQueryWaitsForTheManagersLockAndTheLogFileDoesNot) {
  for (const LockRow& row : LockRows()) {
    SCOPED_TRACE(row.name);
    IsolatedHost host;
    SSOClientManager::GetInstance();  // so that only the operation itself can wait
    std::unique_lock<std::recursive_mutex> held(SSOClientManager::mInstanceMutex);
    std::future<void> done = std::async(std::launch::async, row.call);
    if (row.waitsForLock) {
      EXPECT_EQ(std::future_status::timeout, done.wait_for(std::chrono::milliseconds(150)));
      held.unlock();
      EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(20)));
    } else {
      EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(20)));
      held.unlock();
    }
    done.get();
  }
}

TEST(SSOClientPrivateLockTest, ConcurrentFirstLocationsAgreeOnOnePath) {
  IsolatedHost host;
  const std::string app = qzsso_test::MakeAppBundle(host.ServerAppDir(), "QzSSO-v2.app", "QzSSO-v2");
  SSOClientManager::GetInstance();
  std::vector<std::future<std::wstring>> answers;
  for (int index = 0; index < 8; ++index) {
    answers.push_back(std::async(std::launch::async, [index] {
      return index % 2 == 0 ? SSOClientPrivate::GetSSOServerAppPath()
                            : SSOClientPrivate::GetSSOServerAppResourcesPath();
    }));
  }
  for (int index = 0; index < 8; ++index) {
    EXPECT_EQ(Wide(index % 2 == 0 ? app : app + "/Contents/Resources"), answers[index].get());
  }
}

}  // namespace
