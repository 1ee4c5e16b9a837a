// The reference-counted lifecycles of the web services and UI managers, and the host's
// support-file search directories. Each test starts from a fresh client manager and leaves both
// managers uninitialised, so the tests pass alone (one process each under CTest) and together.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QzSSOServices/QzSSOServices.h>

#include "facades/FacadeInstallation.h"

namespace {

using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::WebServicesUIManager;

const std::string kPlugin = QZSSO_RECORDING_PLUGIN_PATH;

// Writes each call as its slot number followed by its arguments, separated by spaces: slot 2 with
// "true" and "0" becomes "2 true 0", and slot 4 without arguments becomes "4". The interface name
// is lost, so callers filter the calls down to one interface first.
std::vector<std::string> Printed(const std::vector<RecordedCall>& calls) {
  std::vector<std::string> printed;
  for (const RecordedCall& call : calls) {
    std::string line = std::to_string(call.slot);
    for (const std::string& argument : call.arguments) line += " " + argument;
    printed.push_back(line);
  }
  return printed;
}

class FacadeLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder belongs to the plug-in module, which stays in the process from one test to the
    // next. Clearing it here keeps calls of an earlier test out of this one's exact comparisons.
    recorder = qzsso_test::RecorderOf(kPlugin, true);
    ASSERT_NE(nullptr, recorder);
    recorder->Clear();
  }
  // A failed assertion can leave either count above zero, so each manager is uninitialised until
  // it reports that it is no longer initialised. GoogleTest runs this even after a fatal failure
  // in SetUp, hence the null check on the recorder.
  void TearDown() override {
    while (WebServicesUIManager::IsInitialized()) WebServicesUIManager::Uninitialize();
    while (WebServicesManager::IsInitialized()) WebServicesManager::Uninitialize();
    // The stored directories are static and would leak into the next test; empty text empties the
    // list. The call itself reaches the module and is recorded, so it has to come before the final
    // Clear.
    WebServicesManager::SetSupportFileSearchPaths(L"");
    if (recorder != nullptr) recorder->Clear();
  }

  std::vector<std::string> ModuleCalls() { return Printed(qzsso_test::CallsTo(*recorder, "ISSOClientModule")); }

  // Built with the fixture object, before SetUp, and destroyed after TearDown, so the managers are
  // wound down while the platform folders still point into this tree.
  qzsso_test::FacadeInstallation installation{kPlugin};
  Recorder* recorder = nullptr;
};

TEST_F(FacadeLifecycleTest, OnlyTheFirstInitializeAndTheLastUninitializeReachTheModule) {
  EXPECT_FALSE(WebServicesManager::IsInitialized());
  EXPECT_EQ(nullptr, WebServicesManager::GetInstance());

  EXPECT_TRUE(WebServicesManager::Initialize(true, true));
  WebServicesManager* instance = WebServicesManager::GetInstance();
  ASSERT_NE(nullptr, instance);
  // The overloads share one count, which reaches 3 here. Once it is above 0 the arguments no
  // longer matter: neither the different flag nor the specification gets to the module.
  EXPECT_TRUE(WebServicesManager::Initialize(false));
  EXPECT_TRUE(WebServicesManager::Initialize(OAuth2TokenSpec()));
  EXPECT_EQ(instance, WebServicesManager::GetInstance());
  EXPECT_EQ((std::vector<std::string>{"2 true 0"}), ModuleCalls()) << "the second flag never reaches the module";

  // Two calls take the count from 3 to 1, so the instance stays the same object and the module
  // hears nothing. The next one reaches 0 and produces the slot 4 call.
  EXPECT_TRUE(WebServicesManager::Uninitialize());
  EXPECT_TRUE(WebServicesManager::Uninitialize());
  EXPECT_TRUE(WebServicesManager::IsInitialized());
  EXPECT_EQ(instance, WebServicesManager::GetInstance());
  EXPECT_EQ((std::vector<std::string>{"2 true 0"}), ModuleCalls());

  EXPECT_TRUE(WebServicesManager::Uninitialize());
  EXPECT_FALSE(WebServicesManager::IsInitialized());
  EXPECT_EQ(nullptr, WebServicesManager::GetInstance());
  EXPECT_EQ((std::vector<std::string>{"2 true 0", "4"}), ModuleCalls());

  // With the count already at 0 the call still returns true, and the count doesn't go negative;
  // otherwise a later Initialize would not be seen as the first.
  EXPECT_TRUE(WebServicesManager::Uninitialize());
  EXPECT_FALSE(WebServicesManager::IsInitialized());
  EXPECT_EQ((std::vector<std::string>{"2 true 0", "4"}), ModuleCalls()) << "Uninitialize at 0 does nothing";
}

TEST_F(FacadeLifecycleTest, InitializeWithASpecificationHandsTheModuleItsJsonText) {
  const OAuth2TokenSpec spec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"b a");
  std::string specJson;
  // The expected text comes from the library's own converter, so this test checks that the text is
  // handed on intact, not what the JSON looks like.
  SSOServicesPrivate::OAuth2TokenSpecToJson(spec, specJson);

  EXPECT_TRUE(WebServicesManager::Initialize(spec));
  EXPECT_TRUE(WebServicesManager::Initialize(true));

  EXPECT_EQ((std::vector<std::string>{"19 " + recording::Text(specJson.c_str())}), ModuleCalls());
}

TEST_F(FacadeLifecycleTest, WithoutAModuleTheCountAndTheInstanceStillWork) {
  // The plug-in is still installed and withholds just this one interface, unlike the later test in
  // which no plug-in can be found at all.
  recorder->SetOffered("ISSOClientModule", false);

  EXPECT_TRUE(WebServicesManager::Initialize());
  EXPECT_TRUE(WebServicesManager::IsInitialized());
  EXPECT_NE(nullptr, WebServicesManager::GetInstance());
  EXPECT_EQ(0, WebServicesManager::GetSupportFileSearchPaths(nullptr, 0));
  EXPECT_TRUE(WebServicesManager::Uninitialize());
  EXPECT_EQ(nullptr, WebServicesManager::GetInstance());
  EXPECT_TRUE(ModuleCalls().empty());
}

TEST_F(FacadeLifecycleTest, TheUIManagersFirstInitializeInitialisesTheWebServicesManagerOnce) {
  EXPECT_TRUE(WebServicesUIManager::Initialize(true, true));
  EXPECT_TRUE(WebServicesUIManager::Initialize());

  EXPECT_TRUE(WebServicesUIManager::IsInitialized());
  EXPECT_NE(nullptr, WebServicesUIManager::GetInstance());
  EXPECT_TRUE(WebServicesManager::IsInitialized());
  EXPECT_NE(nullptr, WebServicesManager::GetInstance());
  // The UI manager's own call, slot 5, comes before the slot 2 call of the web services manager it
  // initialises, and both carry the first flag. The second UI Initialize adds neither. Winding
  // down keeps the same order: slot 7, then slot 4.
  EXPECT_EQ((std::vector<std::string>{"5 true 0", "2 true 0"}), ModuleCalls());

  // One Uninitialize of the web services manager balances the UI manager's one Initialize of it.
  EXPECT_TRUE(WebServicesUIManager::Uninitialize());
  EXPECT_TRUE(WebServicesManager::IsInitialized());
  EXPECT_TRUE(WebServicesUIManager::Uninitialize());
  EXPECT_FALSE(WebServicesUIManager::IsInitialized());
  EXPECT_EQ(nullptr, WebServicesUIManager::GetInstance());
  EXPECT_FALSE(WebServicesManager::IsInitialized());
  EXPECT_EQ(nullptr, WebServicesManager::GetInstance());
  EXPECT_EQ((std::vector<std::string>{"5 true 0", "2 true 0", "7", "4"}), ModuleCalls());
}

TEST_F(FacadeLifecycleTest, TheUIManagerPassesASpecificationToBothInitialisations) {
  const OAuth2TokenSpec spec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"scope");
  std::string specJson;
  SSOServicesPrivate::OAuth2TokenSpecToJson(spec, specJson);

  EXPECT_TRUE(WebServicesUIManager::Initialize(spec));

  const std::string text = recording::Text(specJson.c_str());
  // Slots 20 and 19 take the place of 5 and 2 when a specification is given, again with the UI
  // manager's call first.
  EXPECT_EQ((std::vector<std::string>{"20 " + text, "19 " + text}), ModuleCalls());
}

TEST_F(FacadeLifecycleTest, TheUIManagersLastUninitializeDropsTheClientManager) {
  // The host initialises the web services manager itself first: it stays initialised.
  ASSERT_TRUE(WebServicesManager::Initialize());
  WebServicesManager* instance = WebServicesManager::GetInstance();
  ASSERT_TRUE(WebServicesUIManager::Initialize());
  // Both managers work through one client manager, so the second Initialize does not run the entry
  // point again.
  EXPECT_EQ(1, qzsso_test::EntryPointCalls(*recorder));

  ASSERT_TRUE(WebServicesUIManager::Uninitialize());
  EXPECT_TRUE(WebServicesManager::IsInitialized());
  EXPECT_EQ(instance, WebServicesManager::GetInstance());
  // There is no slot 4 call: the UI manager's release takes the web services count from 2 to 1,
  // not to 0.
  EXPECT_EQ((std::vector<std::string>{"2 false 0", "5 false 0", "7"}), ModuleCalls())
      << "the host's count keeps the web services manager";

  // The next request of any facade builds a fresh client manager, which loads the plug-in again.
  recorder->SetResult("ISSOClient", 25, "true");
  // The instance pointer was obtained before the client manager was dropped and still works,
  // because the request goes to whichever client manager is current.
  EXPECT_TRUE(instance->IsLoggedIn());
  EXPECT_EQ(2, qzsso_test::EntryPointCalls(*recorder));
  EXPECT_TRUE(WebServicesUIManager().IsLoggedIn()) << "both managers ask the same slot";
}

TEST_F(FacadeLifecycleTest, SearchDirectoriesAreStoredAndHandedToTheModuleUnchanged) {
  // The stored list and the text handed on differ on purpose. For the list, adjacent separators
  // count as one, so "a;;b" gives two entries, while a separator at either end leaves an empty
  // entry, so ";a;" gives three. The module receives the text unsplit, and null reaches it as
  // empty text.
  const struct {
    const char* name;
    const wchar_t* paths;
    std::vector<std::wstring> stored;
    std::string handedOn;
  } rows[] = {
      {"adjacent separators", L"a;;b", {L"a", L"b"}, recording::Text(L"a;;b")},
      {"separators at both ends", L";a;", {L"", L"a", L""}, recording::Text(L";a;")},
      {"empty text", L"", {}, recording::Text(L"")},
      {"null text", nullptr, {}, recording::Text(L"")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    recorder->Clear();
    WebServicesManager::SetSupportFileSearchPaths(row.paths);
    EXPECT_EQ(row.stored, WebServicesManagerImp::GetSupportFileSearchPathsList());
    EXPECT_EQ((std::vector<std::string>{"13 " + row.handedOn}), ModuleCalls());
  }

  // The getter is the plug-in's answer, not the stored list.
  recorder->Clear();
  // Slot 12 is scripted to answer 5, the length of "x;y;z", and to fill the buffer with that text.
  // The last row left the stored list empty, so the text can only come from the plug-in.
  recorder->SetResult("ISSOClientModule", 12, "5");
  recorder->SetOutArgument("ISSOClientModule", 12, 0, "x;y;z");
  wchar_t buffer[16];
  EXPECT_EQ(5, WebServicesManager::GetSupportFileSearchPaths(buffer, 16));
  EXPECT_EQ(std::wstring(L"x;y;z"), buffer);
}

// The directories are in place before the first request loads the plug-in: the client
// configuration that leads to this installation is found only through them.
TEST(FacadeSearchPathsTest, TheFirstRequestLoadsThePluginWithTheNewDirectoriesInPlace) {
  qzsso_test::FacadeInstallation installation;  // nothing in the standard folders
  // Opening the module here does not count as a load: the entry point runs only when the library
  // itself asks for it, so the count below still starts at 0.
  Recorder* recorder = qzsso_test::RecorderOf(kPlugin, true);
  ASSERT_NE(nullptr, recorder);
  recorder->Clear();
  const std::string configDirectory = installation.Path("config");
  const std::string appDirectory = installation.Path("apps");
  qzsso_test::InstallServerAppWithPlugin(appDirectory, kPlugin);
  qzsso_test::WriteFile(configDirectory + "/SSOClient.config",
                        "{\"ssoServer\": {\"searchPaths\": \"" + appDirectory + "\"}}");

  WebServicesManager::SetSupportFileSearchPaths(qzsso_test::Widen(configDirectory).c_str());

  EXPECT_EQ(1, qzsso_test::EntryPointCalls(*recorder));
  EXPECT_EQ((std::vector<std::string>{"13 " + recording::Text(qzsso_test::Widen(configDirectory).c_str())}),
            Printed(qzsso_test::CallsTo(*recorder, "ISSOClientModule")));
  // This test has no fixture to tidy up after it, so it resets the static directory list and the
  // recorder itself, in the same order as TearDown.
  WebServicesManager::SetSupportFileSearchPaths(L"");
  recorder->Clear();
}

TEST(FacadeWithoutPluginLifecycleTest, ManagersCountAndHandOutInstancesWithoutAPlugin) {
  qzsso_test::FacadeInstallation installation;

  EXPECT_TRUE(WebServicesUIManager::Initialize());
  EXPECT_TRUE(WebServicesManager::IsInitialized());
  EXPECT_NE(nullptr, WebServicesManager::GetInstance());
  EXPECT_NE(nullptr, WebServicesUIManager::GetInstance());
  // The buffer is filled beforehand so that a write would show: without a plug-in the getter
  // returns 0 and leaves "abc" as it was.
  wchar_t buffer[4] = L"abc";
  EXPECT_EQ(0, WebServicesManager::GetInstance()->GetUserName(buffer, 4));
  EXPECT_EQ(std::wstring(L"abc"), buffer);
  EXPECT_EQ(0, WebServicesManager::GetSupportFileSearchPaths(buffer, 4));
  EXPECT_EQ(0, Quenthal::WebServicesUI::WebServicesAutomation::Login(L"u", L"p", true));

  // A single call is enough for both managers, since the web services count was raised only by the
  // UI manager's first Initialize.
  EXPECT_TRUE(WebServicesUIManager::Uninitialize());
  EXPECT_FALSE(WebServicesUIManager::IsInitialized());
  EXPECT_FALSE(WebServicesManager::IsInitialized());
  EXPECT_EQ(nullptr, WebServicesManager::GetInstance());
}

// Operations the library answers itself: the same answers with or without a plug-in, and the
// plug-in is never asked.
TEST_F(FacadeLifecycleTest, OperationsThatDoNotReachThePluginGiveFixedAnswers) {
  WebServicesManager manager;
  WebServicesUIManager uiManager;
  // Starting from values other than 0 shows that the quota call sets both outputs even though it
  // returns false.
  long long used = 5;
  long long total = 6;

  EXPECT_FALSE(manager.GetCloudStorageQuota(used, total));
  EXPECT_EQ(0, used);
  EXPECT_EQ(0, total);
  // Each switch is set to the opposite of the fixed answer, so a setter that took effect would
  // fail the check after it.
  manager.EnableLog(false);
  EXPECT_TRUE(manager.IsLogEnabled());
  manager.EnableMacAppStoreCompatibility(true);
  EXPECT_FALSE(manager.IsMacAppStoreCompatibilityEnabled());
  manager.SetCachePath(L"/tmp");
  uiManager.EnableMacAppStoreCompatibility(true);
  EXPECT_FALSE(uiManager.IsMacAppStoreCompatibilityEnabled());
  uiManager.EnablePlatformIndependentMessageBoxStyle(false);
  EXPECT_TRUE(uiManager.IsPlatformIndependentMessageBoxStyleEnabled());
  uiManager.SetCurrentLocale(L"de_DE");

  wchar_t locale[4] = L"xyz";
  // A size of 0 or a null buffer means nothing is written. With room, only the terminator is
  // stored: "xyz" loses its first character to it and keeps the "y".
  EXPECT_EQ(0, uiManager.GetCurrentLocale(locale, 0));
  EXPECT_EQ(std::wstring(L"xyz"), locale);
  EXPECT_EQ(0, uiManager.GetCurrentLocale(nullptr, 4));
  EXPECT_EQ(0, uiManager.GetCurrentLocale(locale, 4));
  EXPECT_EQ(L'\0', locale[0]);
  EXPECT_EQ(L'y', locale[1]);

  EXPECT_EQ(0, qzsso_test::EntryPointCalls(*recorder)) << "no operation here may load the plug-in";
}

}  // namespace
