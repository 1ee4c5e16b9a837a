// Parsing the command line of qzsso-doctor.
#include "DoctorOptions.h"

namespace QzSSODoctor {

namespace {

// Takes the value of an option that needs one, from "--name=value" or from the next argument.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& index, const std::string& name,
               std::string& value, std::string& error) {
  const std::string& argument = arguments[index];
  if (argument.size() > name.size() && argument[name.size()] == '=') {
    value = argument.substr(name.size() + 1);
    return true;
  }
  if (index + 1 >= arguments.size()) {
    error = "option " + name + " needs a value";
    return false;
  }
  value = arguments[++index];
  return true;
}

bool Names(const std::string& argument, const std::string& name) {
  return argument == name || argument.compare(0, name.size() + 1, name + "=") == 0;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& arguments, DoctorOptions& options, std::string& error) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (Names(argument, "--config")) {
      if (!TakeValue(arguments, index, "--config", options.config, error)) return false;
      if (options.config.empty()) {
        error = "option --config needs a file";
        return false;
      }
      options.hasConfig = true;
    } else if (Names(argument, "--search-paths")) {
      if (!TakeValue(arguments, index, "--search-paths", options.searchPaths, error)) return false;
      options.hasSearchPaths = true;
    } else if (!argument.empty() && argument[0] == '-') {
      error = "unknown option '" + argument + "'";
      return false;
    } else {
      error = "unexpected argument '" + argument + "'";
      return false;
    }
  }
  return true;
}

std::string UsageText() {
  return "Usage: qzsso-doctor [--config FILE] [--search-paths \"A;B\"] [--json] [--help]\n"
         "\n"
         "Loads the QzSSOServices library's client plug-in as a host would, from the installation\n"
         "this program runs in, and reports what the library found, chose and logged.\n"
         "\n"
         "  --config FILE          use FILE as the client config file (the override)\n"
         "  --search-paths \"A;B\"   the host's support-file search directories, separated by ';'\n"
         "  --json                 write the report as one JSON document\n"
         "  --help                 show this text\n"
         "\n"
         "The report goes to standard output; what the library itself prints goes to standard error.\n"
         "Exit status: 0 when a plug-in was loaded, 1 when none could be, 2 for a usage error.\n";
}

}  // namespace QzSSODoctor
