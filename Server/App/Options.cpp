// Command-line parsing for the server: each option takes its value as the next argument.
#include "Server/App/Options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace QzSSO::Server {

const char kUsage[] =
    "usage: QzSSO-v2 [--server-name NAME] [--allow-root] [--idle-timeout SECONDS] [--login-timeout SECONDS]\n"
    "                [--min-validity SECONDS] [--http-timeout SECONDS] [--provider-config FILE]\n";

namespace {

// Whole seconds from minimum to a day, written in decimal digits only.
bool ParseSeconds(const std::string& text, long minimum, std::chrono::seconds& seconds) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < minimum || value > 86400) {
    return false;
  }
  seconds = std::chrono::seconds(value);
  return true;
}

}  // namespace

std::variant<ServerOptions, std::string> ParseOptions(const std::vector<std::string>& arguments) {
  ServerOptions options;
  struct SecondsOption {
    const char* name;
    std::chrono::seconds* target;
    long minimum;
  };
  const SecondsOption secondsOptions[] = {
      {"--idle-timeout", &options.idleTimeout, 1},
      {"--login-timeout", &options.loginTimeout, 1},
      {"--min-validity", &options.minValidity, 0},
      {"--http-timeout", &options.httpTimeout, 1},
  };
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--allow-root") {
      options.allowRoot = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (index + 1 >= arguments.size()) {
      return "Missing value or unknown option: " + argument;
    }
    const std::string& value = arguments[index + 1];
    bool known = false;
    if (argument == "--server-name") {
      options.serverName = value;
      known = true;
    } else if (argument == "--provider-config") {
      options.providerConfig = value;
      known = true;
    }
    for (const SecondsOption& option : secondsOptions) {
      if (argument == option.name) {
        if (!ParseSeconds(value, option.minimum, *option.target)) {
          return argument + " needs whole seconds from " + std::to_string(option.minimum) + " to 86400, not \"" +
                 value + "\"";
        }
        known = true;
      }
    }
    if (!known) {
      return "Unknown option: " + argument;
    }
    ++index;
  }
  return options;
}

}  // namespace QzSSO::Server
