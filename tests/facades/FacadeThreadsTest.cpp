// Calls from several threads while the plug-in is being loaded: each gets either its neutral
// value or the plug-in's answer, and none crashes or hangs.
#include <atomic>
#include <chrono>
#include <cwchar>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QzSSOServices/QzSSOServices.h>

#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "facades/FacadeInstallation.h"
#include "support/QuietLogger.h"

namespace {

using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::WebServicesAutomation;
using Quenthal::WebServicesUI::WebServicesUIManager;

const std::string kPlugin = QZSSO_RECORDING_PLUGIN_PATH;

// What GetUserName must give here: the scripted answer and text, whichever manager is current.
std::string CheckUserName(const WebServicesManager& manager) {
  wchar_t buffer[8] = L"mark";
  const int answer = manager.GetUserName(buffer, 8);
  if (answer == 17 && std::wstring(buffer) == L"Ann") return "";
  return "GetUserName gave " + std::to_string(answer);
}

// A recording plug-in installed for each case, its record cleared, scripted with the user name
// that CheckUserName expects.
class FacadeThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRecorder = qzsso_test::RecorderOf(kPlugin, true);
    ASSERT_NE(nullptr, mRecorder);
    mRecorder->Clear();
    mRecorder->SetResult("ISSOClient", 10, "17");
    mRecorder->SetOutArgument("ISSOClient", 10, 0, "Ann");
  }

  qzsso_test::FacadeInstallation mInstallation{kPlugin};
  Recorder* mRecorder = nullptr;
};

TEST_F(FacadeThreadsTest, CallsDuringTheLoadGetTheNeutralValueOrThePluginsAnswer) {
  // A slow entry point keeps the load in progress while the other threads arrive.
  mRecorder->SetDelayMilliseconds("GetSSOClientFactory", 0, 200);
  mRecorder->SetResult("ISSOClient", 25, "true");
  mRecorder->SetResult("ISSOClientUI", 8, "23");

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
  EXPECT_EQ(1, qzsso_test::EntryPointCalls(*mRecorder));
  mRecorder->Clear();
}

// The process-wide manager dropped again and again while other threads call: each call reaches a
// manager (the current one, or a new one that loads the same installation again) and gets the
// plug-in's answer, and no call uses a manager after it has gone (the sanitizer build sees that).
TEST_F(FacadeThreadsTest, CallsRacingUninitializeAlwaysReachALiveManager) {
  constexpr int kCallers = 4;
  constexpr int kCallsPerCaller = 2000;
  constexpr int kMaxUninitializes = 300;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> callersDone{0};
  std::vector<std::future<std::string>> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.push_back(std::async(std::launch::async, [&]() -> std::string {
      ++ready;
      while (!go) std::this_thread::yield();
      const WebServicesManager manager;
      std::string failure;
      for (int call = 0; call < kCallsPerCaller && failure.empty(); ++call) failure = CheckUserName(manager);
      ++callersDone;
      return failure;
    }));
  }
  auto uninitializer = std::async(std::launch::async, [&] {
    while (ready < kCallers) std::this_thread::yield();
    go = true;
    for (int round = 0; round < kMaxUninitializes && callersDone < kCallers; ++round) {
      SSOClientManager::Uninitialize();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  for (auto& caller : callers) {
    ASSERT_EQ(std::future_status::ready, caller.wait_for(std::chrono::seconds(60))) << "a call hangs";
    EXPECT_EQ("", caller.get());
  }
  ASSERT_EQ(std::future_status::ready, uninitializer.wait_for(std::chrono::seconds(60)));
  // The race took place: managers were dropped while the calls went on, and new ones loaded.
  EXPECT_GT(qzsso_test::EntryPointCalls(*mRecorder), 1);
  mRecorder->Clear();
}

// A logger that drops the process-wide manager from inside the load sequence, when the load
// logs that it opens the module: the plug-in calling back into the library on the thread that
// holds the lock.
class UninitializingLogger : public qzsso_test::QuietLogger {
 public:
  void Log(const wchar_t* message, Quenthal::Log::LogLevel) override {
    if (mUninitialized || std::wcsstr(message, L"Dynamically loading client plugin module") == nullptr) return;
    mUninitialized = true;
    SSOClientManager::Uninitialize();
  }
  bool mUninitialized = false;
};

// The load goes on with the manager it started with, which goes only after the call; the call
// still gets the plug-in's answer, and the next call loads afresh into a new manager.
TEST_F(FacadeThreadsTest, UninitializeFromInsideTheLoadLeavesTheRunningCallItsManager) {
  const std::shared_ptr<Quenthal::Log::ILogger> previousLogger = _logger;
  const auto logger = std::make_shared<UninitializingLogger>();
  _logger = logger;

  const WebServicesManager manager;
  EXPECT_EQ("", CheckUserName(manager));
  EXPECT_TRUE(logger->mUninitialized);
  EXPECT_EQ("", CheckUserName(manager));
  EXPECT_EQ(2, qzsso_test::EntryPointCalls(*mRecorder));

  _logger = previousLogger;
  mRecorder->Clear();
}

}  // namespace
