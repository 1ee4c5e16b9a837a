// The command line of qzsso-doctor.
#pragma once

#include <string>
#include <vector>

namespace QzSSODoctor {

struct DoctorOptions {
  bool help = false;
  bool json = false;
  bool hasConfig = false;
  std::string config;  // UTF-8, as given
  bool hasSearchPaths = false;
  std::string searchPaths;  // UTF-8, ";"-separated, as given
};

// False with a one-line error (without the program name) for an unknown option, a missing value
// or a stray argument. "--name=value" and "--name value" are both accepted.
bool ParseOptions(const std::vector<std::string>& arguments, DoctorOptions& options, std::string& error);

std::string UsageText();

}  // namespace QzSSODoctor
