// The qzsso command as people and scripts use it, against the real provider and server: each way
// of signing in, status, tokens the provider calls live, git cloning through the credential
// helper from a server that accepts only the live token, kubectl's ExecCredential, and what it
// says and exits with when nobody is signed in or the command line is wrong.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;
using qzsso_test::ShellQuote;

constexpr char kScope[] = "api.read";
constexpr char kConfidentialClient[] = "qzsso-test-confidential";
constexpr char kConfidentialSecret[] = "confidential-client-secret";

struct CommandRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

class QzssoCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qzsso_test::CopyExecutable(QZSSO_COMMAND_PROGRAM, Program());
    qzsso_test::Symlink("qzsso", mSession.Path("host/git-credential-qzsso"));
  }

  std::string Program() const { return mSession.Path("host/qzsso"); }

  // The server of this session, started with the provider configuration by a host (as root it
  // needs --allow-root, which the command cannot pass); qzsso then finds it running.
  void StartServer(const std::string& providerConfig) {
    const HostRun started =
        mSession.RunHost({"start-server"}, mSession.ServerArguments({"--provider-config", providerConfig}));
    ASSERT_EQ(started.exitStatus, 0) << started.output;
  }

  // A shell script in the session, input on its standard input (never in a file: it may be a
  // password), stderr kept apart.
  CommandRun Shell(const std::string& script, const std::string& input = "") const {
    const std::string command = (input.empty() ? std::string("exec </dev/null") : std::string("exec")) + " 2>" +
                                ShellQuote(mSession.Path("stderr")) + "; " + script;
    const HostRun run = mSession.RunInSession("/bin/sh", {"-c", command}, 90, input);
    return CommandRun{run.exitStatus, run.output, qzsso_e2e::ReadWholeFile(mSession.Path("stderr"))};
  }

  CommandRun Qzsso(const std::vector<std::string>& arguments, const std::string& input = "") const {
    std::string script = "exec " + ShellQuote(Program());
    for (const std::string& argument : arguments) script += " " + ShellQuote(argument);
    return Shell(script, input);
  }

  CommandRun PasswordLogin(const std::string& password = "jane-password") const {
    return Qzsso({"login", "--user", "jane", "--password-stdin"}, password + "\n");
  }

  // What the provider's introspection says of the token (as the confidential client, the way a
  // resource server asks). The client's secret and the token reach curl as its configuration on
  // standard input: never on a command line, never in a file. Both are URL-safe texts, which
  // curl's quoted configuration values keep as they are.
  Json::Value Introspect(const std::string& token) const {
    const std::string endpoint = mProvider.Discovery()["introspection_endpoint"].asString();
    const qzsso_test::ProgramResult result =
        qzsso_test::RunProgram("curl -s --noproxy '*' -K - " + ShellQuote(endpoint),
                               "user = \"" + std::string(kConfidentialClient) + ":" + kConfidentialSecret +
                                   "\"\ndata-urlencode = \"token=" + token + "\"\n");
    return ParseJson(result.output);
  }

  TestProvider mProvider;
  DesktopSession mSession{"", DesktopSession::ClientConfig::kNone};
};

TEST_F(QzssoCommandTest, UsageErrorsExitTwoWithOneLineAndNothingOnStdout) {
  struct Row {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Row rows[] = {
      {{}, "qzsso: a command is needed (try --help)\n"},
      {{"frobnicate"}, "qzsso: unknown command frobnicate (try --help)\n"},
      {{"token", "--device"}, "qzsso: option --device does not go with this command (try --help)\n"},
      {{"status", "--bogus"}, "qzsso: unknown option --bogus (try --help)\n"},
      {{"login", "--user", "jane"}, "qzsso: --user and --password-stdin go together (try --help)\n"},
      {{"login", "--device", "--user", "jane", "--password-stdin"},
       "qzsso: --device and --password-stdin are two ways of signing in; choose one (try --help)\n"},
      {{"token", "--min-validity", "-5"},
       "qzsso: option --min-validity needs a number of seconds from 0 to 86400 (try --help)\n"},
      {{"token", "--min-validity", "86401"},
       "qzsso: option --min-validity needs a number of seconds from 0 to 86400 (try --help)\n"},
      {{"git-credential"}, "qzsso: git-credential needs an operation (get, store or erase) (try --help)\n"},
      {{"status", "--server-name"}, "qzsso: option --server-name needs a value (try --help)\n"},
      {{"logout", "extra"}, "qzsso: unexpected argument extra (try --help)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    const CommandRun run = Qzsso(row.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, row.message);
    EXPECT_EQ(run.out, "");
  }
  const CommandRun help = Qzsso({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("Usage: qzsso"), std::string::npos);
}

TEST_F(QzssoCommandTest, WithNobodySignedInEachCommandSaysSoOrStaysQuietForGit) {
  StartServer(mProvider.WriteConfigWith("\"git_hosts\": [\"127.0.0.1\"]"));
  const std::string notSignedIn = "qzsso: not signed in (run: qzsso login)\n";
  struct Row {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string out;
    std::string err;
  };
  const Row rows[] = {
      {{"status"}, 1, "Not signed in (account Quenthal.SSO.DefaultServer-v2). Sign in with: qzsso login\n", ""},
      {{"token"}, 1, "", notSignedIn},
      {{"token", "--json", "--scope", kScope}, 1, "", notSignedIn},
      {{"kubectl-credential"}, 1, "", notSignedIn},
      // git goes on to its next helper.
      {{"git-credential", "get"}, 0, "", ""},
      {{"logout"}, 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    const CommandRun run = Qzsso(row.arguments, "protocol=http\nhost=127.0.0.1\n\n");
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.err;
    EXPECT_EQ(run.out, row.out);
    // The library's own console lines may come first.
    EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), row.err.size())), row.err) << run.err;
  }
  const CommandRun json = Qzsso({"status", "--json"});
  EXPECT_EQ(json.exitStatus, 1);
  EXPECT_EQ(ParseJson(json.out)["signed_in"], false) << json.out;
  EXPECT_TRUE(ParseJson(json.out)["user"].isNull()) << json.out;
  const CommandRun refused = PasswordLogin("wrong-password");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("qzsso: the provider refused the user name or password"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("wrong-password"), std::string::npos);
}

TEST_F(QzssoCommandTest, PasswordSignInThenStatusTokensAndSignOut) {
  StartServer(mProvider.WriteConfig());
  const CommandRun login = PasswordLogin();
  ASSERT_EQ(login.exitStatus, 0) << login.err;
  EXPECT_EQ(login.out, "");
  EXPECT_NE(login.err.find("Signed in as "), std::string::npos) << login.err;

  const CommandRun token = Qzsso({"token", "--scope", kScope, "--json"});
  ASSERT_EQ(token.exitStatus, 0) << token.err;
  const Json::Value answer = ParseJson(token.out);
  const std::string accessToken = answer["access_token"].asString();
  ASSERT_FALSE(accessToken.empty()) << token.out;
  EXPECT_EQ(answer["token_type"], "Bearer");
  EXPECT_EQ(answer["scope"], kScope);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GT(answer["expires_at"].asInt64(), now);

  // The provider itself says the token is live, for that scope, and until when.
  const Json::Value introspection = Introspect(accessToken);
  EXPECT_EQ(introspection["active"], true) << introspection;
  EXPECT_NE((" " + introspection["scope"].asString() + " ").find(std::string(" ") + kScope + " "), std::string::npos)
      << introspection;
  EXPECT_EQ(introspection["exp"].asInt64(), answer["expires_at"].asInt64());

  // The plain form is the token alone; the same cached token.
  const CommandRun plain = Qzsso({"token", "--scope", kScope});
  EXPECT_EQ(plain.out, accessToken + "\n");
  // A minimum validity longer than the provider's lifetime refreshes: a new live token.
  const CommandRun fresh = Qzsso({"--min-validity", "86400", "token", "--scope", kScope});
  ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
  EXPECT_NE(fresh.out, plain.out);
  EXPECT_EQ(Introspect(fresh.out.substr(0, fresh.out.size() - 1))["active"], true);

  const CommandRun status = Qzsso({"status", "--json"});
  ASSERT_EQ(status.exitStatus, 0) << status.err;
  const Json::Value state = ParseJson(status.out);
  EXPECT_EQ(state["signed_in"], true);
  EXPECT_EQ(state["server_name"], "Quenthal.SSO.DefaultServer-v2");
  EXPECT_EQ(state["user"]["sub"], "jane");
  EXPECT_EQ(state["user"]["email"], "jane@example.test");
  EXPECT_FALSE(state["store"].asString().empty()) << status.out;
  bool listed = false;
  for (const Json::Value& held : state["tokens"]) {
    listed = listed || (held["scope"] == kScope && held["expires_at"].asInt64() > now);
  }
  EXPECT_TRUE(listed) << status.out;
  EXPECT_EQ(status.out.find(accessToken), std::string::npos) << "status never shows a token";
  const CommandRun text = Qzsso({"status"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_NE(text.out.find("Signed in as "), std::string::npos) << text.out;

  ASSERT_EQ(Qzsso({"logout"}).exitStatus, 0);
  EXPECT_EQ(Qzsso({"status"}).exitStatus, 1);
  EXPECT_EQ(Introspect(fresh.out.substr(0, fresh.out.size() - 1))["active"], false) << "revoked at sign-out";
}

TEST_F(QzssoCommandTest, BrowserSignInThroughXdgOpenOnThePath) {
  StartServer(mProvider.WriteConfig());
  // A fake xdg-open that only notes the address it was asked to open; the scripted user agent
  // then plays the person in the browser.
  const std::string opened = mSession.Path("opened");
  qzsso_test::WriteFile(mSession.Path("fakebin/xdg-open"),
                        "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + ShellQuote(opened + ".part") + " && mv " +
                            ShellQuote(opened + ".part") + " " + ShellQuote(opened) + "\n");
  chmod(mSession.Path("fakebin/xdg-open").c_str(), 0755);
  BackgroundHost login("cd " + ShellQuote(mSession.Path("host")) + " && exec env" + mSession.Environment() +
                       " DISPLAY=:99 PATH=" + ShellQuote(mSession.Path("fakebin")) + ":/usr/bin:/bin timeout 90 " +
                       ShellQuote(Program()) + " login --scope " + kScope);
  std::string address;
  for (int attempt = 0; attempt < 300 && address.empty(); ++attempt) {
    address = qzsso_e2e::ReadWholeFile(opened);
    if (address.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(address.empty()) << "the browser was never opened";
  address.pop_back();
  const qzsso_test::UserAgentResult person = mProvider.Browser(address, "jane");
  EXPECT_TRUE(person.ok) << person.error << person.body;
  EXPECT_FALSE(login.WaitForLine("Signed in as ", std::chrono::seconds(60)).empty());
  const CommandRun status = Qzsso({"status", "--json"});
  EXPECT_EQ(ParseJson(status.out)["user"]["sub"], "jane") << status.out;
}

// --device takes the device flow even with a display: the address and the code come on lines of
// their own (on stderr without a terminal), from the sign-in's UI event, and the browser stays shut.
TEST_F(QzssoCommandTest, DeviceSignInShowsTheAddressAndCodeOnLinesOfTheirOwn) {
  StartServer(mProvider.WriteConfig());
  const std::string opened = mSession.Path("opened");
  qzsso_test::WriteFile(mSession.Path("fakebin/xdg-open"), "#!/bin/sh\ntouch " + ShellQuote(opened) + "\n");
  chmod(mSession.Path("fakebin/xdg-open").c_str(), 0755);
  const std::string prompt = mSession.Path("prompt");
  BackgroundHost login("cd " + ShellQuote(mSession.Path("host")) + " && exec env" + mSession.Environment() +
                       " DISPLAY=:99 PATH=" + ShellQuote(mSession.Path("fakebin")) + ":/usr/bin:/bin timeout 90 " +
                       ShellQuote(Program()) + " login --device </dev/null 2>" + ShellQuote(prompt));
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 300 && lines.size() < 4; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::istringstream text(qzsso_e2e::ReadWholeFile(prompt));
    lines.clear();
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("Version compatibility", 0) != 0) lines.push_back(line);
    }
  }
  ASSERT_GE(lines.size(), 4u) << qzsso_e2e::ReadWholeFile(prompt);
  EXPECT_EQ(lines[0], "To sign in, open this address in a browser:");
  EXPECT_EQ(lines[1].rfind(mProvider.Issuer(), 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "and enter this code:");
  const qzsso_test::UserAgentResult person = mProvider.Device(lines[1], lines[3], "jane");
  EXPECT_TRUE(person.ok) << person.error << person.body;
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (qzsso_e2e::ReadWholeFile(prompt).find("Signed in as ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(qzsso_e2e::ReadWholeFile(prompt).find("Signed in as "), std::string::npos)
      << qzsso_e2e::ReadWholeFile(prompt);
  EXPECT_EQ(ParseJson(Qzsso({"status", "--json"}).out)["user"]["sub"], "jane");
  EXPECT_NE(access(opened.c_str(), F_OK), 0) << "the browser was opened";
}

// --server-name chooses the account: a sign-in there is not the default account's, and the status
// of each names its own server.
TEST_F(QzssoCommandTest, ServerNameChoosesTheAccountBeforeOrAfterTheCommand) {
  const std::string config = mProvider.WriteConfig();
  StartServer(config);
  std::string command = "exec env" + mSession.Environment() + " " +
                        ShellQuote(qzsso_e2e::InstalledServerApp() + "/Contents/MacOS/QzSSO-v2") +
                        " --server-name Work --provider-config " + ShellQuote(config);
  for (const std::string& argument : mSession.ServerArguments()) command += " " + ShellQuote(argument);
  BackgroundHost work(command);
  for (int attempt = 0; attempt < 200 && access(mSession.Path("runtime/qzsso/Work.sock").c_str(), F_OK) != 0;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(
      Qzsso({"--server-name", "Work", "login", "--user", "jane", "--password-stdin"}, "jane-password\n").exitStatus, 0);
  const CommandRun workStatus = Qzsso({"status", "--json", "--server-name=Work"});
  EXPECT_EQ(workStatus.exitStatus, 0) << workStatus.err;
  EXPECT_EQ(ParseJson(workStatus.out)["server_name"], "Work") << workStatus.out;
  EXPECT_EQ(ParseJson(workStatus.out)["user"]["sub"], "jane");
  const CommandRun defaultStatus = Qzsso({"status", "--json"});
  EXPECT_EQ(defaultStatus.exitStatus, 1);
  EXPECT_EQ(ParseJson(defaultStatus.out)["server_name"], "Quenthal.SSO.DefaultServer-v2") << defaultStatus.out;
  EXPECT_EQ(Qzsso({"token"}).exitStatus, 1);
  EXPECT_EQ(Qzsso({"token", "--server-name", "Work"}).exitStatus, 0);
  ASSERT_EQ(Qzsso({"logout", "--server-name", "Work"}).exitStatus, 0);
}

TEST_F(QzssoCommandTest, GitClonesThroughTheCredentialHelperWithTheLiveToken) {
  // A repository with one commit, served by git http-backend behind a server that asks the
  // provider whether the password is a live token for the scope.
  const std::string repository = mSession.Path("git/project.git");
  const std::string work = mSession.Path("git/work");
  const qzsso_test::ProgramResult made = qzsso_test::RunProgram(
      "set -e; git init -q --bare " + ShellQuote(repository) + "; git init -q " + ShellQuote(work) + "; cd " +
      ShellQuote(work) +
      "; echo hello > greeting.txt; git add greeting.txt; git -c user.name=t -c user.email=t@t commit -qm one;" +
      " git push -q " + ShellQuote(repository) + " HEAD:refs/heads/main; git -C " + ShellQuote(repository) +
      " symbolic-ref HEAD refs/heads/main");
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  const std::string introspection = mProvider.Discovery()["introspection_endpoint"].asString();
  BackgroundHost gitServer("exec python3 " + ShellQuote(QZSSO_GIT_HTTP_SERVER) + " " +
                               ShellQuote(mSession.Path("git")) + " " + ShellQuote(introspection) + " " +
                               kConfidentialClient + " " + kScope,
                           std::string(kConfidentialSecret) + "\n");
  const std::string port = gitServer.WaitForLine("", std::chrono::seconds(20));
  ASSERT_FALSE(port.empty());

  StartServer(mProvider.WriteConfigWith("\"git_hosts\": [\"127.0.0.1:" + port + "\", \"LocalHost\"]",
                                        std::string("openid profile email ") + kScope));
  const std::string url = "http://127.0.0.1:" + port + "/project.git";
  // git with no configuration of the user's but this helper, and never a prompt.
  const std::string git = "HOME=" + ShellQuote(mSession.Path("git-home")) +
                          " GIT_TERMINAL_PROMPT=0 GIT_CONFIG_NOSYSTEM=1 PATH=" + ShellQuote(mSession.Path("host")) +
                          ":/usr/bin:/bin git -c credential.helper= -c credential.helper=qzsso";
  const auto clone = [&](const std::string& into) {
    return Shell(git + " clone -q " + ShellQuote(url) + " " + ShellQuote(mSession.Path(into)));
  };
  // Not signed in: the helper stays quiet, git has no credential, the server refuses.
  EXPECT_NE(clone("clone-before").exitStatus, 0);

  ASSERT_EQ(PasswordLogin().exitStatus, 0);
  const CommandRun cloned = clone("clone");
  ASSERT_EQ(cloned.exitStatus, 0) << cloned.out << cloned.err;
  EXPECT_EQ(qzsso_e2e::ReadWholeFile(mSession.Path("clone/greeting.txt")), "hello\n");

  // The helper's answers, host by host, as git asks them.
  struct Row {
    std::string host;
    bool answered;
  };
  const Row rows[] = {
      {"127.0.0.1:" + port, true}, {"127.0.0.1", false}, {"127.0.0.1:1", false},
      {"localhost:8443", true},    {"LOCALHOST", true},  {"example.test", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    const CommandRun get = Qzsso({"git-credential", "get"}, "protocol=http\nhost=" + row.host + "\n\n");
    EXPECT_EQ(get.exitStatus, 0);
    EXPECT_EQ(get.out.find("username=oauth2\npassword="), row.answered ? 0u : std::string::npos) << get.out;
  }
  // git's name for the helper, and operations it may add later, which are ignored.
  const CommandRun viaLink = Shell("exec " + ShellQuote(mSession.Path("host/git-credential-qzsso")) + " get",
                                   "protocol=http\nhost=127.0.0.1:" + port + "\n\n");
  EXPECT_EQ(viaLink.out.find("username=oauth2\npassword="), 0u) << viaLink.out << viaLink.err;
  EXPECT_EQ(Qzsso({"git-credential", "store"}, "protocol=http\nhost=127.0.0.1:" + port + "\npassword=x\n\n").out, "");
  EXPECT_EQ(Qzsso({"git-credential", "capability"}).exitStatus, 0);

  // erase (git's word for "the server refused this one") makes the next get a fresh token.
  const std::string before = Qzsso({"token"}).out;
  EXPECT_EQ(Qzsso({"git-credential", "erase"}, "protocol=http\nhost=127.0.0.1:" + port + "\n\n").exitStatus, 0);
  EXPECT_NE(Qzsso({"token"}).out, before);
}

TEST_F(QzssoCommandTest, KubectlCredentialIsAnExecCredentialWithTheLiveToken) {
  StartServer(mProvider.WriteConfig());
  ASSERT_EQ(PasswordLogin().exitStatus, 0);
  const CommandRun run = Qzsso({"kubectl-credential", "--scope", kScope});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Json::Value credential = ParseJson(run.out);
  // client.authentication.k8s.io/v1 ExecCredential: apiVersion, kind, status.token and
  // status.expirationTimestamp (RFC 3339), and nothing else at the top or in status.
  ASSERT_TRUE(credential.isObject()) << run.out;
  EXPECT_EQ(credential.getMemberNames(), (std::vector<std::string>{"apiVersion", "kind", "status"}));
  EXPECT_EQ(credential["apiVersion"], "client.authentication.k8s.io/v1");
  EXPECT_EQ(credential["kind"], "ExecCredential");
  EXPECT_EQ(credential["status"].getMemberNames(), (std::vector<std::string>{"expirationTimestamp", "token"}));
  const std::string expiry = credential["status"]["expirationTimestamp"].asString();
  ASSERT_EQ(expiry.size(), 20u) << expiry;
  for (std::size_t at = 0; at < expiry.size(); ++at) {
    const char expected = std::string("0000-00-00T00:00:00Z")[at];
    EXPECT_TRUE(expected == '0' ? std::isdigit(static_cast<unsigned char>(expiry[at])) != 0 : expiry[at] == expected)
        << expiry;
  }
  const Json::Value introspection = Introspect(credential["status"]["token"].asString());
  EXPECT_EQ(introspection["active"], true);
  std::tm parts{};
  strptime(expiry.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  EXPECT_EQ(static_cast<std::int64_t>(timegm(&parts)), introspection["exp"].asInt64());
}

}  // namespace
