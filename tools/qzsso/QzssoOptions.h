// The command line of qzsso.
#pragma once

#include <string>
#include <vector>

namespace Qzsso {

enum class Command { kNone, kLogin, kStatus, kToken, kLogout, kGitCredential, kKubectlCredential };

struct Options {
  Command command = Command::kNone;
  bool help = false;
  std::string serverName;  // empty: the host configuration's own (the default account)
  bool device = false;
  std::string scope;  // space-separated, as given
  std::string user;
  bool passwordStdin = false;
  bool json = false;
  long minValidity = 0;      // seconds
  std::string gitOperation;  // get, store, erase or anything git may add
};

// False with a one-line error (without the program name) for an unknown command or option, a
// missing or bad value, or options that do not go together. Options may come before or after the
// command; "--name=value" and "--name value" are both accepted.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string UsageText();

}  // namespace Qzsso
