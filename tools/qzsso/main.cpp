// qzsso: the QzSSO single sign-on session at the command line, for people and scripts.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "QzssoOptions.h"
#include "QzssoRun.h"
#include "ReportOutput.h"

namespace {

// git runs a helper configured as "qzsso" as git-credential-qzsso, a link to this program.
constexpr char kGitHelperName[] = "git-credential-qzsso";

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (argc > 0 && BaseName(argv[0]) == kGitHelperName) arguments.insert(arguments.begin(), "git-credential");
  Qzsso::Options options;
  std::string error;
  if (!Qzsso::ParseOptions(arguments, options, error)) {
    std::fprintf(stderr, "qzsso: %s (try --help)\n", error.c_str());
    return Qzsso::kUsageError;
  }
  if (options.help) {
    std::fputs(Qzsso::UsageText().c_str(), stdout);
    return Qzsso::kSuccess;
  }
  FILE* report = QzSSOTools::TakeStandardOutputForReport();
  return Qzsso::Run(options, std::cin, report);
}
