// The commands: each asks the session one thing, prints it, and says how it went in its status.
#include "QzssoRun.h"

#include <cstdio>
#include <string>

#include "QzssoGitCredential.h"
#include "QzssoReports.h"
#include "QzssoSession.h"

namespace Qzsso {
namespace {

// Carries out one parsed command against a Session and turns the outcome into the exit status. Run
// builds the Session, stops if its account could not be set up, and hands it to the function for
// the command. What a command prints goes through Print to report, while reasons and the sign-in
// notice go to stderr, so that scripts reading the output get the result alone. A failed request
// is reported through Fail, but GitCredential stays quiet and returns success.
void Print(FILE* report, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), report);
  std::fflush(report);
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "qzsso: %s\n", reason.c_str());
  return kFailure;
}

int Login(Session& session, const Options& options, std::istream& input) {
  std::string error;
  bool signedIn = false;
  if (options.passwordStdin) {
    std::string password;
    std::getline(input, password);
    // getline drops the '\n' only, so input with "\r\n" line ends would leave a '\r' in the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) return Fail("no password on standard input");
    signedIn = session.LoginPassword(options.user, password, options.scope, error);
  } else {
    signedIn = session.LoginInteractive(options.scope, options.device, error);
  }
  if (!signedIn) return Fail(error);
  const StatusReport status = session.Status();
  std::fprintf(stderr, "Signed in as %s.\n", (status.name.empty() ? status.subject : status.name).c_str());
  return kSuccess;
}

int Status(Session& session, const Options& options, FILE* report) {
  const StatusReport status = session.Status();
  Print(report, options.json ? StatusJson(status) : StatusText(status));
  // The report is printed either way; the exit status lets a script test for a session without
  // reading the text.
  return status.signedIn ? kSuccess : kFailure;
}

int Token(Session& session, const Options& options, FILE* report) {
  AccessToken token;
  std::string error;
  // With false, this call asks for a refresh only when --min-validity calls for one.
  if (!session.Token(options.scope, options.minValidity, false, token, error)) return Fail(error);
  Print(report, options.json ? TokenJson(token) : token.token + "\n");
  return kSuccess;
}

int Logout(Session& session) {
  std::string error;
  // Also a success when nobody was signed in, as Session::Logout returns true then.
  return session.Logout(error) ? kSuccess : Fail(error);
}

// git goes on to its next helper when this one prints nothing, so every case that is not ours
// (another host, no session, an operation git added later) ends quietly with 0.
int GitCredential(Session& session, const Options& options, std::istream& input, FILE* report) {
  const GitRequest request = ReadGitRequest(input);
  if (options.gitOperation != "get" && options.gitOperation != "erase") return kSuccess;
  const StatusReport status = session.Status();
  if (!status.signedIn) return kSuccess;
  // The path of the settings comes from the status, so Status has to be asked first.
  const GitSettings settings = ReadGitSettings(status.providerConfigFile);
  if (!GitHostMatches(settings.hosts, request.host)) return kSuccess;
  AccessToken token;
  std::string error;
  // git erases a credential the server refused: the next one must be a fresh token.
  const bool erase = options.gitOperation == "erase";
  // For erase the refresh is the whole job: Token is called with refresh set, and nothing is
  // printed whether it worked or not.
  if (!session.Token(std::string(), 0, erase, token, error) || erase) return kSuccess;
  Print(report, "username=" + settings.username + "\npassword=" + token.token +
                    "\npassword_expiry_utc=" + std::to_string(token.expiresAt) + "\n");
  return kSuccess;
}

int KubectlCredential(Session& session, const Options& options, FILE* report) {
  AccessToken token;
  std::string error;
  if (!session.Token(options.scope, 0, false, token, error)) return Fail(error);
  Print(report, ExecCredentialJson(token));
  return kSuccess;
}

}  // namespace

int Run(const Options& options, std::istream& input, FILE* report) {
  Session session(options.serverName);
  std::string error;
  if (!session.Ready(error)) return Fail(error);
  switch (options.command) {
    case Command::kLogin:
      return Login(session, options, input);
    case Command::kStatus:
      return Status(session, options, report);
    case Command::kToken:
      return Token(session, options, report);
    case Command::kLogout:
      return Logout(session);
    case Command::kGitCredential:
      return GitCredential(session, options, input, report);
    case Command::kKubectlCredential:
      return KubectlCredential(session, options, report);
    case Command::kNone:
      // ParseOptions lets kNone through only with --help, which main answers before it would call
      // Run.
      break;
  }
  return kUsageError;
}

}  // namespace Qzsso
