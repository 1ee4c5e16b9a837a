// Calls from several threads while the plug-in is being loaded: each gets either its neutral
// value or the plug-in's answer, and none crashes or hangs.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QzSSOServices/QzSSOServices.h>

#include "facades/FacadeInstallation.h"

namespace {

using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::WebServicesAutomation;
using Quenthal::WebServicesUI::WebServicesUIManager;

const std::string kPlugin = QZSSO_RECORDING_PLUGIN_PATH;

TEST(FacadeThreadsTest, CallsDuringTheLoadGetTheNeutralValueOrThePluginsAnswer) {
  qzsso_test::FacadeInstallation installation(kPlugin);
  Recorder* recorder = qzsso_test::RecorderOf(kPlugin, true);
  ASSERT_NE(nullptr, recorder);
  recorder->Clear();
  // A slow entry point keeps the load in progress while the other threads arrive.
  recorder->SetDelayMilliseconds("GetSSOClientFactory", 0, 200);
  recorder->SetResult("ISSOClient", 10, "17");
  recorder->SetOutArgument("ISSOClient", 10, 0, "Ann");
  recorder->SetResult("ISSOClient", 25, "true");
  recorder->SetResult("ISSOClientUI", 8, "23");

  constexpr int kThreads = 12;
  constexpr int kCallsPerThread = 20;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::future<std::string>> results;
  for (int thread = 0; thread < kThreads; ++thread) {
    results.push_back(std::async(std::launch::async, [&, thread]() -> std::string {
      ++ready;
      while (!go) std::this_thread::yield();
      WebServicesManager manager;
      WebServicesUIManager uiManager;
      for (int call = 0; call < kCallsPerThread; ++call) {
        switch ((thread + call) % 3) {
          case 0: {
            wchar_t buffer[8] = L"mark";
            const int answer = manager.GetUserName(buffer, 8);
            if (!(answer == 17 && std::wstring(buffer) == L"Ann") &&
                !(answer == 0 && std::wstring(buffer) == L"mark")) {
              return "GetUserName gave " + std::to_string(answer);
            }
            break;
          }
          case 1:
            // Either truth value is an allowed answer here; what matters is that the call returns.
            manager.IsLoggedIn();
            uiManager.IsLoginValid();
            break;
          default: {
            const int answer = WebServicesAutomation::Login(L"u", L"p", true);
            if (answer != 23 && answer != 0) return "Login gave " + std::to_string(answer);
          }
        }
      }
      return "";
    }));
  }
  while (ready < kThreads) std::this_thread::yield();
  go = true;

  for (auto& result : results) {
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(30))) << "a call hangs";
    EXPECT_EQ("", result.get());
  }
  // One load for all of them: the other threads waited for it or came after it.
  EXPECT_EQ(1, qzsso_test::EntryPointCalls(*recorder));
  recorder->Clear();
}

}  // namespace
