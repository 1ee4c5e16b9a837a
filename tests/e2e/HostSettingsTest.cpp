// The plug-in's setting operations from real hosts against the real server and provider:
// entitlements from the named claim, the provider's addresses with the user's overrides, where
// the session lives, the refresh retry schedule, events for every host, the sign-in's UI events,
// the account page, proxy credentials on the provider connection, and the configuration's JSON.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

// Sets an environment variable of this process (and so of the hosts and servers it starts) for
// one test.
class ScopedEnvironment {
 public:
  // The old value is copied into mOld before setenv runs, because setenv may invalidate the
  // pointer that getenv returned. A variable that was not set leaves mHadOld false, which the
  // destructor needs to know.
  ScopedEnvironment(const char* name, const std::string& value) : mName(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) mOld = old;
    mHadOld = old != nullptr;
    ::setenv(name, value.c_str(), 1);
  }
  // Objects in one test are destroyed in reverse order, so two of them for the same variable would
  // unwind to the first old value. A variable that was absent is removed again, not left set to an
  // empty text, since programs may treat the two differently.
  ~ScopedEnvironment() {
    if (mHadOld) {
      ::setenv(mName, mOld.c_str(), 1);
    } else {
      ::unsetenv(mName);
    }
  }
  // A copy would restore the variable a second time, possibly over a value set in between.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* mName;
  std::string mOld;
  // Tells a variable that was set to an empty text from one that was not set, which mOld alone
  // cannot.
  bool mHadOld = false;
};

// Each row is one configuration, one user and one service. The answers are 1 for entitled, 0 for a
// user whose claim values are known but lack the service, and 2 when there are no values to judge
// by. The QZSSO.EDITORS row pins that names are compared with regard to case.
TEST(HostSettingsTest, EntitlementsFollowTheClaimTheProviderConfigurationNames) {
  TestProvider provider;
  const struct {
    const char* configMembers;  // provider.json beside issuer, client id and scopes
    const char* login;          // "" for nobody signed in
    const char* service;
    const char* answer;   // GetServiceEntitlement
    const char* details;  // its details: the claim's values; "none" when left alone
  } rows[] = {
      {"", "jane:jane-password", "qzsso.editors", "1", R"(["qzsso.editors","qzsso.viewers"])"},
      {"", "jane:jane-password", "qzsso.admins", "0", R"(["qzsso.editors","qzsso.viewers"])"},
      {"", "jane:jane-password", "QZSSO.EDITORS", "0", R"(["qzsso.editors","qzsso.viewers"])"},
      {"", "max:max-password", "qzsso.editors", "2", "none"},
      {R"("entitlements_claim": "roles")", "max:max-password", "reader", "1", R"(["auditor","reader"])"},
      {R"("entitlements_claim": "roles")", "max:max-password", "writer", "0", R"(["auditor","reader"])"},
      {R"("entitlements_claim": "roles")", "jane:jane-password", "qzsso.editors", "2", "none"},
      {"", "", "qzsso.editors", "2", "none"},
  };
  // A new session for each row keeps a sign-in of one row from answering the next; the last row
  // depends on it, as it expects nobody to be signed in.
  for (const auto& row : rows) {
    DesktopSession session;
    const std::vector<std::string> arguments =
        session.ServerArguments({"--provider-config", provider.WriteConfigWith(row.configMembers)});
    std::vector<std::string> steps;
    // With an empty login the step is left out altogether, so the entitlement is asked of a host
    // that never tried to sign in.
    if (*row.login != '\0') steps.push_back(std::string("login-password:") + row.login);
    steps.push_back(std::string("entitlement:") + row.service);
    steps.push_back("entitlements");
    const HostRun run = session.RunHost(steps, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string context = std::string(row.configMembers) + " " + row.login + " " + row.service;
    EXPECT_EQ(run.Value("entitlement"), row.answer) << context << "\n" << run.output;
    EXPECT_EQ(run.Value("entitlement_again"), row.answer) << context;
    EXPECT_EQ(run.Value("entitlement_details"), row.details) << context;
    // An answer of "0" still counts as known: the claim was there and the service was not in it.
    // Only "2" makes known false, and the extended forms must then return 0.
    const bool known = std::string(row.answer) != "2";
    // The extended forms: 0 while unknown, else the length of {"claim", "values", ...}.
    EXPECT_EQ(run.Value("entitlement_ex") != "0", known) << context;
    EXPECT_EQ(run.Value("entitlements_ex") != "0", known) << context;
    if (known) {
      // The search is for exact text without spaces, so order and spacing count: the first row
      // needs "values":["qzsso.editors","qzsso.viewers"] in the details.
      EXPECT_NE(run.Value("entitlement_ex_details").find(std::string("\"values\":") + row.details), std::string::npos)
          << run.output;
      // The extended answer states the verdict as a JSON boolean: the qzsso.admins row, answered
      // "0", must hold "entitled":false next to the same values as the qzsso.editors row.
      EXPECT_NE(run.Value("entitlement_ex_details")
                    .find(std::string("\"entitled\":") + (std::string(row.answer) == "1" ? "true" : "false")),
                std::string::npos)
          << run.output;
      EXPECT_NE(run.Value("entitlements_details").find(std::string("\"values\":") + row.details), std::string::npos);
    }
  }
}

// The hosts here run one after another in one session, and each builds on the settings file the
// one before left: plain addresses, then overrides set, read back by a new host, cleared, and at
// last a file with too wide a mode.
TEST(HostSettingsTest, AddressesComeFromDiscoveryAndTheUsersOverridesPerServer) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments(
      {"--provider-config", provider.WriteConfigWith(R"("account_url": "https://account.example.test/me")")});
  const Json::Value discovery = provider.Discovery();
  // Without this check a failed fetch that gave a null value would turn every expected endpoint
  // into an empty text, and empty answers would then pass.
  ASSERT_TRUE(discovery.isObject());

  // The same addresses are asked for in two ways, by name and by number, with one unknown value of
  // each kind.
  const HostRun plain = session.RunHost(
      {"url:issuer", "url:authorization", "url:token", "url:userinfo", "url:end_session", "url:revocation",
       "url:account", "url:nonsense", "url-code:0", "url-code:1", "url-code:2", "url-code:3", "url-code:9"},
      arguments);
  ASSERT_EQ(plain.exitStatus, 0) << plain.output;
  EXPECT_EQ(plain.Value("url_issuer"), provider.Issuer());
  EXPECT_EQ(plain.Value("url_authorization"), discovery["authorization_endpoint"].asString());
  EXPECT_EQ(plain.Value("url_token"), discovery["token_endpoint"].asString());
  EXPECT_EQ(plain.Value("url_userinfo"), discovery["userinfo_endpoint"].asString());
  EXPECT_EQ(plain.Value("url_end_session"), discovery["end_session_endpoint"].asString());
  EXPECT_EQ(plain.Value("url_revocation"), discovery["revocation_endpoint"].asString());
  // This one comes from the account_url member of the provider configuration written above, not
  // from discovery.
  EXPECT_EQ(plain.Value("url_account"), "https://account.example.test/me");
  // An unknown name gives an empty address and is no failure: the host's exit status was 0 all the
  // same.
  EXPECT_EQ(plain.Value("url_nonsense"), "");
  // The numbers stand for authorization (0), end of session (1), account (2) and token (3). 9 is
  // outside the range and gives an empty address.
  const struct {
    const char* code;
    std::string expected;
  } codes[] = {{"0", discovery["authorization_endpoint"].asString()},
               {"1", discovery["end_session_endpoint"].asString()},
               {"2", "https://account.example.test/me"},
               {"3", discovery["token_endpoint"].asString()},
               {"9", ""}};
  for (const auto& row : codes) {
    EXPECT_EQ(plain.Value(std::string("url_code_") + row.code), row.expected) << row.code;
    // The private form of the call must agree with the public one for each code, the unknown one
    // included.
    EXPECT_EQ(plain.Value(std::string("private_url_code_") + row.code), row.expected) << row.code;
  }

  // Overrides are the user's, per server, and outlive the host.
  const HostRun set = session.RunHost(
      {"url-override:production:token=https://override.example.test/token,account=https://prod.example.test/acc",
       "url-override:staging:token=https://staging.example.test/token", "url-override:production:bogus=https://x.test",
       "url-override:production:token=file:///etc/passwd", "url-override:nowhere:token=https://x.test"},
      arguments);
  ASSERT_EQ(set.exitStatus, 0) << set.output;
  const std::string settingsFile = session.Path("config/qzsso/client.json");
  struct stat info {};
  ASSERT_EQ(::stat(settingsFile.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries. What is left must be read and
  // write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // One host printed five url_override lines under the same key, so the answers are gathered by
  // hand: "url_override=" has 13 characters, and the one after it is the 0 or 1. Searching on from
  // at + 1 keeps the same match from being found again.
  std::string answers;
  for (std::string::size_type at = set.output.find("url_override="); at != std::string::npos;
       at = set.output.find("url_override=", at + 1)) {
    answers += set.output.substr(at + 13, 1);
  }
  EXPECT_EQ(answers, "11000") << "an unknown name, a file address and an unknown server are refused\n" << set.output;

  // The token address is asked for on both sides of set-server:1, so one host shows production's
  // override first and staging's after the switch.
  const HostRun overridden = session.RunHost(
      {"url-code:3", "url:account", "url:issuer", "url-overrides:production", "set-server:1", "url-code:3", "paths"},
      arguments);
  ASSERT_EQ(overridden.exitStatus, 0) << overridden.output;
  EXPECT_EQ(overridden.Value("url_code_3"), "https://override.example.test/token") << overridden.output;
  EXPECT_EQ(overridden.Value("url_account"), "https://prod.example.test/acc");
  EXPECT_EQ(overridden.Value("url_issuer"), provider.Issuer()) << "not overridden";
  // The list comes back sorted by name, account before token, although token was set first. It
  // also shows that the refused file address did not displace the token override accepted earlier.
  EXPECT_EQ(overridden.Value("url_overrides_production"),
            "account=https://prod.example.test/acc,token=https://override.example.test/token");
  EXPECT_EQ(overridden.Value("set_server"), "1");
  // The key url_code_3 is printed twice in this run and Value was matched against the first above,
  // so the second is looked for as a whole line of text.
  EXPECT_TRUE(overridden.Has("url_code_3=https://staging.example.test/token")) << overridden.output;

  const HostRun cleared = session.RunHost({"clear-url-overrides:production", "url-code:3"}, arguments);
  ASSERT_EQ(cleared.exitStatus, 0) << cleared.output;
  EXPECT_EQ(cleared.Value("url_code_3"), discovery["token_endpoint"].asString());

  // A settings file others may write is nobody's word.
  qzsso_test::WriteFile(settingsFile,
                        R"({"url_overrides": {"production": {"token": "https://planted.example.test/token"}}})");
  // The mode is set explicitly because the one a new file gets depends on the umask. With 0666 the
  // override must be ignored and the discovered address given.
  ASSERT_EQ(::chmod(settingsFile.c_str(), 0666), 0);
  const HostRun planted = session.RunHost({"url-code:3"}, arguments);
  EXPECT_EQ(planted.Value("url_code_3"), discovery["token_endpoint"].asString()) << planted.output;
}

// The settings file is a JSON object of the user's, but it may be edited by hand: whatever shape
// its members take, an address the file does not hold as a text is no override, and the host lives.
TEST(HostSettingsTest, ASettingsFileOfAnotherShapeOverridesNothing) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  const std::string token = provider.Discovery()["token_endpoint"].asString();
  // An empty expected address would match an empty answer, and the comparisons below would prove
  // nothing.
  ASSERT_FALSE(token.empty());
  // The wrong shape moves inward from row to row: first the member itself is a text or an array,
  // then the server's entry is a text, an array or a number, and last the address is an object.
  const char* const settings[] = {
      R"({"url_overrides": "https://x.example.test/token"})",
      R"({"url_overrides": ["production"]})",
      R"({"url_overrides": {"production": "https://x.example.test/token"}})",
      R"({"url_overrides": {"production": ["https://x.example.test/token"]}})",
      R"({"url_overrides": {"production": 7}})",
      R"({"url_overrides": {"production": {"token": {"url": "https://x.example.test/token"}}}})",
  };
  const std::string settingsFile = session.Path("config/qzsso/client.json");
  // The directory is made here because no host has run in this session yet. One that exists
  // already is fine, hence EEXIST.
  ASSERT_TRUE(::mkdir(session.Path("config/qzsso").c_str(), 0700) == 0 || errno == EEXIST);
  for (const char* text : settings) {
    qzsso_test::WriteFile(settingsFile, text);
    // The mode must be a private one: a file that others may write is ignored whatever it holds,
    // and the shapes would then never be put to the test.
    ASSERT_EQ(::chmod(settingsFile.c_str(), 0600), 0);
    const HostRun run = session.RunHost({"url-code:3", "url-overrides:production", "url:token"}, arguments);
    EXPECT_EQ(run.exitStatus, 0) << text << "\n" << run.output;
    EXPECT_EQ(run.Value("url_code_3"), token) << text;
    // The newline straight after the equals sign pins an empty list; without it, a list with
    // entries would match too.
    EXPECT_TRUE(run.Has("url_overrides_production=\n")) << text << "\n" << run.output;
    EXPECT_EQ(run.Value("url_token"), token) << text;
  }
}

// The sign-in comes first in the steps because the store is checked on disk afterwards.
TEST(HostSettingsTest, PathsConsumerKeyAndTheConfigurationInUse) {
  TestProvider provider;
  DesktopSession session;
  const std::string config = provider.WriteConfig();
  const HostRun run = session.RunHost({"login-password:jane:jane-password", "paths", "consumer-key", "all-users"},
                                      session.ServerArguments({"--provider-config", config}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // The store's file name is the account's server name with .session after it, inside the
  // directory that cache_path reports. Three calls must give this same path.
  const std::string store = session.Path("state/qzsso/Quenthal.SSO.DefaultServer-v2.session");
  EXPECT_EQ(run.Value("login_state_file"), store);
  EXPECT_EQ(run.Value("private_login_state_file"), store);
  EXPECT_EQ(run.Value("login_state_cache_file"), store);
  EXPECT_EQ(run.Value("cache_path"), session.Path("state/qzsso"));
  EXPECT_EQ(run.Value("settings_path"), session.Path("config/qzsso/client.json"));
  struct stat info {};
  EXPECT_EQ(::stat(store.c_str(), &info), 0) << "the named file holds the session";
  EXPECT_EQ(run.Value("consumer_key"), "qzsso-test");
  // The configured client has no secret, so its length is 0.
  EXPECT_EQ(run.Value("consumer_secret_length"), "0");
  EXPECT_EQ(run.Value("all_users"), "0") << "the user's own provider configuration";
}

// The provider is told to drop connections on /token, and the count of drops is weighed against
// the number of retries in force, the first number of the schedule.
TEST(HostSettingsTest, ARefreshThatCannotReachTheProviderIsRetriedOnTheSchedule) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  // The second set call is refused, and the schedule read after it must still be the 4,50,200,2 of
  // the first, so a refusal leaves the old one in place. The sign-in and token steps give the
  // later hosts a session to refresh.
  const HostRun defaults =
      session.RunHost({"retry-schedule", "set-retry-schedule:4:50:200:2", "set-retry-schedule:4:50:200:0",
                       "retry-schedule", "login-password:jane:jane-password", "token:api.read"},
                      arguments);
  ASSERT_EQ(defaults.exitStatus, 0) << defaults.output;
  EXPECT_EQ(defaults.Value("retry_schedule"), "3,500,8000,2") << "the server's own schedule";
  EXPECT_TRUE(defaults.Has("set_retry_schedule=1\n")) << defaults.output;
  EXPECT_TRUE(defaults.Has("set_retry_schedule=0\n")) << "a multiplier of 0 is refused";
  EXPECT_TRUE(defaults.Has("retry_schedule=4,50,200,2\n")) << defaults.output;

  // Two refresh requests lose their connection; the third try gets through.
  provider.Control("drop", [] {
    // The lambda is called on the spot, only to build the request body within the argument.
    Json::Value drop;
    drop["count"] = 2;
    drop["path"] = "/token";
    return drop;
  }());
  // Two drops are fewer than the retries of either schedule seen above, 3 or 4, so the refresh
  // must succeed in spite of them.
  const HostRun retried = session.RunHost({"refresh:api.read"}, arguments);
  EXPECT_EQ(retried.exitStatus, 0) << retried.output;
  // Asked without a body, the control gives its counts. Two drops prove that the refresh really
  // went to the provider and met both losses, rather than being answered from a cache.
  EXPECT_EQ(provider.Control("drop")["dropped"].asInt(), 2);

  // Without retries a lost connection is the answer. libcurl itself sends a request once more on a
  // fresh connection when a kept-alive one dies before any answer, so two are lost here.
  Json::Value once;
  once["count"] = 2;
  once["path"] = "/token";
  provider.Control("drop", once);
  // The multiplier is 1 although nothing is retried, since a multiplier of 0 is refused and the
  // earlier schedule would stay in force.
  const HostRun unretried = session.RunHost({"set-retry-schedule:0:0:0:1", "refresh:api.read"}, arguments);
  EXPECT_NE(unretried.exitStatus, 0) << unretried.output;
  // Names the step that failed, so a failure to set the schedule cannot pass for the expected one.
  EXPECT_TRUE(unretried.Has("failed refresh:api.read")) << unretried.output;
}

// The listener and each raiser are separate processes that share only the session's server, so an
// event that is heard must have travelled through it.
TEST(HostSettingsTest, ARaisedEventReachesEveryObservingHost) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  BackgroundHost listener(session.HostCommand({"start-server", "events:raised:30"}, arguments));
  ASSERT_NE(listener.WaitForLine("listening", std::chrono::seconds(20)), "x");
  // The listener subscribes on the plug-in's own thread; raise until it has heard one (bounded).
  std::string heard;
  // An event raised before the subscription is in place is not heard, hence the repeats. At 250 ms
  // a wait, 40 attempts wait 10 seconds at most, besides the time the raising hosts take to run.
  for (int attempt = 0; attempt < 40 && heard.empty(); ++attempt) {
    const HostRun raiser = session.RunHost({"raise-event:3"}, arguments);
    ASSERT_EQ(raiser.exitStatus, 0) << raiser.output;
    // The wait returns what follows the prefix on the line, or an empty text when time runs out.
    // The space after the 3 keeps a code such as 30 from matching.
    heard = listener.WaitForLine("event=3 ", std::chrono::milliseconds(250));
  }
  EXPECT_EQ(heard, "raised code=3");
  EXPECT_EQ(listener.Finish(std::chrono::seconds(10)).exitStatus, 0);
}

// The observer step stands before the sign-in in both runs, or the start event would come before
// anyone was watching.
TEST(HostSettingsTest, UIObserversAreToldWhenASignInStartsAndEnds) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  const HostRun refused = session.RunHost({"ui-observer", "login-password:jane:wrong"}, arguments);
  EXPECT_NE(refused.exitStatus, 0);
  // Both events are matched as one text, which pins their order, their numbers and that no line
  // comes between them. A failed sign-in must still be closed by an end event that carries the
  // reason.
  EXPECT_TRUE(
      refused.Has("ui_event=1 login_started flow=password\nui_event=2 login_ended result=failed "
                  "reason=access_denied\n"))
      << refused.output;
  const HostRun signedIn = session.RunHost({"ui-observer", "login-password:jane:jane-password"}, arguments);
  ASSERT_EQ(signedIn.exitStatus, 0) << signedIn.output;
  EXPECT_TRUE(
      signedIn.Has("ui_event=1 login_started flow=password\nui_event=2 login_ended result=signed_in "
                   "reason=none\n"))
      << signedIn.output;
}

TEST(HostSettingsTest, AccountSettingsOpenTheConfiguredAccountPage) {
  TestProvider provider;
  DesktopSession session;
  // xdg-open without a desktop hands the address to $BROWSER, here a script that notes it.
  const std::string opened = session.Path("opened.txt");
  const std::string browser = session.Path("browser.sh");
  // The address is passed through printf's %s and quoted, so it is noted unchanged, with a newline
  // after it.
  qzsso_test::WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + qzsso_test::ShellQuote(opened) + "\n");
  ASSERT_EQ(::chmod(browser.c_str(), 0700), 0);
  // Set before the first host runs, because a process takes its environment when it starts and the
  // servers and hosts inherit this one.
  ScopedEnvironment browserVariable("BROWSER", browser);
  ScopedEnvironment noDesktop("XDG_CURRENT_DESKTOP", "");

  const HostRun without =
      session.RunHost({"account-settings"}, session.ServerArguments({"--provider-config", provider.WriteConfig()}));
  EXPECT_EQ(without.Value("account_settings"), "0") << "no account_url: nothing to open\n" << without.output;
  // The next host brings another provider configuration, which is an argument of the server and
  // would not reach one that is already running.
  session.StopServer();

  const HostRun with = session.RunHost(
      {"account-settings"},
      session.ServerArguments(
          {"--provider-config", provider.WriteConfigWith(R"("account_url": "https://account.example.test/me")")}));
  ASSERT_EQ(with.exitStatus, 0) << with.output;
  // The browser is started detached; wait for it (bounded).
  std::string noted;
  // 500 attempts with 10 ms between them give the browser about 5 seconds. A file that is not
  // there yet reads as empty and keeps the loop going.
  for (int attempt = 0; attempt < 500 && noted.empty(); ++attempt) {
    noted = qzsso_e2e::ReadWholeFile(opened);
    if (noted.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(noted, "https://account.example.test/me\n");
}

TEST(HostSettingsTest, ProxyCredentialsAreKeptByTheServerAndUsedForTheProvider) {
  // The mark is set before anything else runs, so the check at the end covers the log of both
  // sessions.
  const qzsso_test::UserLogMark logMark;
  TestProvider provider;
  const std::string proxyScript = std::string(QZSSO_E2E_SOURCE_DIR) + "/tests/oidc/proxy.mjs";
  // mkstemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char proxyLog[] = "/tmp/qzsso-proxy-XXXXXX";
  const int logFd = ::mkstemp(proxyLog);
  ASSERT_GE(logFd, 0);
  ::close(logFd);
  // The proxy gets its user name as an argument and its password through the environment.
  qzsso_test::detail::Child proxy({proxyScript, "--user", "proxy-user"}, proxyLog,
                                  {"QZSSO_TEST_PROXY_PASSWORD=proxy-secret"});
  // The first line the proxy prints is the port it listens on, and the tests wait for it before
  // pointing anything there.
  const std::string port = proxy.ReadLine(std::chrono::seconds(20));
  ::unlink(proxyLog);
  ASSERT_FALSE(port.empty());
  // The name is in lower case because libcurl does not read an upper-case HTTP_PROXY for http
  // addresses.
  ScopedEnvironment httpProxy("http_proxy", "http://127.0.0.1:" + port);
  // An inherited list that named the loopback address would send the requests past the proxy.
  // libcurl reads both spellings, so both are replaced.
  ScopedEnvironment noProxy("no_proxy", "");
  ScopedEnvironment noProxyUpper("NO_PROXY", "");

  const std::string config = provider.WriteConfig();
  {
    // This session has a block of its own, so it is gone before the one that stores credentials
    // begins.
    DesktopSession session;
    const HostRun refused = session.RunHost({"proxy-info", "login-password:jane:jane-password"},
                                            session.ServerArguments({"--provider-config", config}));
    EXPECT_NE(refused.exitStatus, 0) << "the proxy wants credentials\n" << refused.output;
    EXPECT_EQ(refused.Value("proxy_info"), "0");
  }
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", config});
  // The order of the steps matters: the credentials must be with the server before the sign-in
  // makes it contact the provider.
  const HostRun signedIn = session.RunHost(
      {"proxy-set:127.0.0.1:" + port + ":proxy-user:proxy-secret", "proxy-has:127.0.0.1:" + port,
       "proxy-has:127.0.0.1:1", "proxy-get:127.0.0.1:" + port, "proxy-info", "login-password:jane:jane-password"},
      arguments);
  ASSERT_EQ(signedIn.exitStatus, 0) << signedIn.output;
  // Equal positions mean that the first proxy_has line is a 1 and belongs to the proxy's own port.
  // The next check needs a proxy_has line as well, which rules out that both searches found
  // nothing.
  EXPECT_EQ(signedIn.output.find("proxy_has=1\nok proxy-has:127.0.0.1:" + port), signedIn.output.find("proxy_has="));
  EXPECT_TRUE(signedIn.Has("proxy_has=0\n")) << "another port has none";
  EXPECT_EQ(signedIn.Value("proxy_get"), "1");
  EXPECT_EQ(signedIn.Value("proxy_user"), "proxy-user");
  // "proxy-secret" has 12 characters, so the length shows the whole password came back.
  EXPECT_EQ(signedIn.Value("proxy_password_length"), "12");
  EXPECT_EQ(signedIn.Value("proxy_info"), "1");

  // A new host clears what another one stored, then asks for the same host and port again to see
  // that nothing is left.
  const HostRun cleared = session.RunHost({"proxy-clear", "proxy-info", "proxy-get:127.0.0.1:" + port}, arguments);
  ASSERT_EQ(cleared.exitStatus, 0) << cleared.output;
  EXPECT_EQ(cleared.Value("proxy_info"), "0");
  EXPECT_EQ(cleared.Value("proxy_get"), "0");
  EXPECT_EQ(logMark.Since().find("proxy-secret"), std::string::npos) << "the log never holds the password";
}

// No proxy variable is set by this test: the proxy's address reaches the server through the proxy
// member of the provider configuration.
TEST(HostSettingsTest, ProxyCredentialsAreUsedForTheProxyProviderJsonNames) {
  TestProvider provider;
  char proxyLog[] = "/tmp/qzsso-proxy-XXXXXX";
  const int logFd = ::mkstemp(proxyLog);
  ASSERT_GE(logFd, 0);
  ::close(logFd);
  qzsso_test::detail::Child proxy({std::string(QZSSO_E2E_SOURCE_DIR) + "/tests/oidc/proxy.mjs", "--user", "proxy-user"},
                                  proxyLog, {"QZSSO_TEST_PROXY_PASSWORD=proxy-secret"});
  const std::string port = proxy.ReadLine(std::chrono::seconds(20));
  ::unlink(proxyLog);
  ASSERT_FALSE(port.empty());
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments(
      {"--provider-config", provider.WriteConfigWith("\"proxy\": \"http://127.0.0.1:" + port + "\"")});
  const HostRun refused = session.RunHost({"login-password:jane:jane-password"}, arguments);
  EXPECT_NE(refused.exitStatus, 0) << "no credentials yet\n" << refused.output;
  // Same session and same arguments as the refused run, so the stored credentials are the only
  // difference between failure and success.
  const HostRun signedIn = session.RunHost(
      {"proxy-set:127.0.0.1:" + port + ":proxy-user:proxy-secret", "login-password:jane:jane-password"}, arguments);
  EXPECT_EQ(signedIn.exitStatus, 0) << signedIn.output;
}

// The record is converted within the host, so no provider is set up here.
TEST(HostSettingsTest, TheConfigurationRecordGoesToJsonAndBack) {
  DesktopSession session;
  const HostRun run = session.RunHost({"config-json"}, session.ServerArguments());
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // The é must come through as itself and the inner quotes escaped; in this raw string the
  // backslashes are part of the expected text.
  EXPECT_TRUE(run.Has(R"("ProductLineCode":"Café \"quoted\"")")) << run.output;
  EXPECT_TRUE(run.Has(R"("Server":1)")) << run.output;
  EXPECT_TRUE(run.Has(R"("OAuth2AccessTokenScope":"openid api.read")")) << run.output;
  EXPECT_EQ(run.Value("config_read"), "1");
  EXPECT_EQ(run.Value("config_equal"), "1");
  EXPECT_EQ(run.Value("config_copy_server"), "1");
  // Equality must also be able to fail: after one change the records differ, which gives the 1
  // above its meaning.
  EXPECT_EQ(run.Value("config_equal_after_change"), "0");
  // Four kinds of text are refused, each with 0: JSON of the wrong kind, text that is not JSON,
  // JSON nested too deep, and bytes that are not UTF-8.
  EXPECT_EQ(run.Value("config_wrong_kind"), "0");
  EXPECT_EQ(run.Value("config_not_json"), "0");
  EXPECT_EQ(run.Value("config_deep"), "0");
  EXPECT_EQ(run.Value("config_not_utf8"), "0") << run.output;
  EXPECT_EQ(run.Value("config_kept"), "kept") << "a refused text changes nothing";
}

}  // namespace
