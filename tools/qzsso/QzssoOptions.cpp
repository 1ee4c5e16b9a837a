// Parsing qzsso's command line.
#include "QzssoOptions.h"

#include <cerrno>
#include <cstdlib>

namespace Qzsso {
namespace {

// Turns qzsso's argument list into an Options, or into a one-line error. ParseOptions walks the
// arguments once from left to right: Names recognises an option that takes a value, TakeValue
// fetches that value and may step the index on, and the first plain argument is looked up in
// kCommands. A command's own options are only collected on the way, since the command may come
// after them. Once the walk is over, Allows and the last checks decide whether they fit the
// command and each other.
struct CommandName {
  const char* name;
  Command command;
};

// kNone has no row, so ParseOptions can read it as "no command seen yet".
constexpr CommandName kCommands[] = {
    {"login", Command::kLogin},
    {"status", Command::kStatus},
    {"token", Command::kToken},
    {"logout", Command::kLogout},
    {"git-credential", Command::kGitCredential},
    {"kubectl-credential", Command::kKubectlCredential},
};

// The message for a bad --min-validity spells this limit out, so change both together.
constexpr long kLongestMinValidity = 86400;

bool Names(const std::string& argument, const std::string& option) {
  // The "=" is part of the comparison, so "--scope=a" matches "--scope" and "--scopes" does not.
  // compare stops at the end of a shorter argument, so no length check is needed.
  return argument == option || argument.compare(0, option.size() + 1, option + "=") == 0;
}

// Takes the value of an option that needs one, from "--name=value" or from the next argument.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& index, const std::string& option,
               std::string& value, std::string& error) {
  const std::string& argument = arguments[index];
  // The caller has checked the argument with Names, so one longer than the option has "=" right
  // after the name: "--scope=a" gives substr(8), which is "a".
  if (argument.size() > option.size()) {
    value = argument.substr(option.size() + 1);
  } else if (index + 1 < arguments.size()) {
    // Moves the caller's index too, or its loop would read the value again as an argument. The
    // value may itself start with '-': "--scope --json" gives the scope "--json".
    value = arguments[++index];
  } else {
    error = "option " + option + " needs a value";
    return false;
  }
  // Refuses "--user=" as well, which lets ParseOptions take an empty options.user as "not given".
  if (value.empty()) {
    error = "option " + option + " needs a value";
    return false;
  }
  return true;
}

bool ReadSeconds(const std::string& text, long& seconds) {
  char* end = nullptr;
  errno = 0;
  seconds = std::strtol(text.c_str(), &end, 10);
  // strtol reports overflow through errno, hence the reset above; the end checks refuse "" and
  // "60s". seconds is written even when the result is false.
  return errno == 0 && end != text.c_str() && *end == '\0' && seconds >= 0 && seconds <= kLongestMinValidity;
}

// Which options each command takes.
bool Allows(Command command, const std::string& option) {
  switch (command) {
    case Command::kLogin:
      return option == "--device" || option == "--scope" || option == "--user" || option == "--password-stdin";
    case Command::kStatus:
      return option == "--json";
    case Command::kToken:
      return option == "--scope" || option == "--min-validity" || option == "--json";
    case Command::kKubectlCredential:
      return option == "--scope";
    default:
      return false;
  }
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
  std::vector<std::string> given;  // the command's own options, checked once the command is known
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    std::string value;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (Names(argument, "--server-name")) {
      // Not added to given, since the account can be chosen for any command.
      if (!TakeValue(arguments, index, "--server-name", options.serverName, error)) return false;
    } else if (argument == "--device" || argument == "--password-stdin" || argument == "--json") {
      given.push_back(argument);
      options.device = options.device || argument == "--device";
      options.passwordStdin = options.passwordStdin || argument == "--password-stdin";
      options.json = options.json || argument == "--json";
    } else if (Names(argument, "--scope")) {
      given.push_back("--scope");
      if (!TakeValue(arguments, index, "--scope", value, error)) return false;
      // Repeats add up: "--scope a --scope b" gives "a b", while a second --user replaces the
      // first.
      options.scope += (options.scope.empty() ? "" : " ") + value;
    } else if (Names(argument, "--user")) {
      given.push_back("--user");
      if (!TakeValue(arguments, index, "--user", options.user, error)) return false;
    } else if (Names(argument, "--min-validity")) {
      given.push_back("--min-validity");
      if (!TakeValue(arguments, index, "--min-validity", value, error)) return false;
      if (!ReadSeconds(value, options.minValidity)) {
        error = "option --min-validity needs a number of seconds from 0 to 86400";
        return false;
      }
    } else if (!argument.empty() && argument[0] == '-') {
      // "--device=1" ends up here too, because flags are matched whole.
      error = "unknown option " + argument;
      return false;
    } else if (options.command == Command::kNone) {
      for (const CommandName& known : kCommands) {
        if (argument == known.name) options.command = known.command;
      }
      if (options.command == Command::kNone) {
        error = "unknown command " + argument;
        return false;
      }
    } else if (options.command == Command::kGitCredential && options.gitOperation.empty()) {
      options.gitOperation = argument;
    } else {
      error = "unexpected argument " + argument;
      return false;
    }
  }
  // Help skips the checks below, so "--help" works without a command; an unknown option still
  // fails earlier, in the loop.
  if (options.help) return true;
  if (options.command == Command::kNone) {
    error = "a command is needed";
    return false;
  }
  for (const std::string& option : given) {
    if (!Allows(options.command, option)) {
      error = "option " + option + " does not go with this command";
      return false;
    }
  }
  if (options.command == Command::kGitCredential && options.gitOperation.empty()) {
    error = "git-credential needs an operation (get, store or erase)";
    return false;
  }
  // Works as an exclusive or: with --password-stdin alone this is true != false, an error; with
  // both options it is true != true, and passes.
  if (options.passwordStdin != !options.user.empty()) {
    error = "--user and --password-stdin go together";
    return false;
  }
  if (options.passwordStdin && options.device) {
    error = "--device and --password-stdin are two ways of signing in; choose one";
    return false;
  }
  return true;
}

// The text is not built from kCommands or Allows, so a new command or option has to be added here
// by hand.
std::string UsageText() {
  return "Usage: qzsso [--server-name NAME] COMMAND [OPTIONS]\n"
         "\n"
         "Signs in to the QzSSO single sign-on session of this user and hands its tokens to\n"
         "people and scripts.\n"
         "\n"
         "Commands:\n"
         "  login [--device] [--scope S] [--user U --password-stdin]\n"
         "                         sign in: in the browser, by the device flow (no display, or\n"
         "                         --device), or with a password read from standard input\n"
         "  status [--json]        who is signed in, the tokens held, where the session is kept\n"
         "  token [--scope S] [--min-validity SECONDS] [--json]\n"
         "                         the access token alone; never asks the person anything\n"
         "  logout                 sign out\n"
         "  git-credential get|store|erase\n"
         "                         git's credential-helper protocol (also git-credential-qzsso)\n"
         "  kubectl-credential [--scope S]\n"
         "                         an ExecCredential for kubectl's exec plug-ins\n"
         "\n"
         "  --server-name NAME     the account (server name) to use instead of the default\n"
         "  --help                 show this text\n"
         "\n"
         "Exit status: 0 success, 1 failure (not signed in, refused), 2 usage error.\n";
}

}  // namespace Qzsso
