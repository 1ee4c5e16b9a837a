// Standard output kept for a tool's own report: the library writes some messages to the console
// itself, and they go to standard error instead, so that standard output carries the report alone
// (one JSON document, or a token a script reads).
#pragma once

#include <unistd.h>

#include <cstdio>

namespace QzSSOTools {

// A stream on the original standard output; standard output itself then goes to standard error.
// Falls back to stdout itself when the descriptors cannot be rearranged.
inline FILE* TakeStandardOutputForReport() {
  std::fflush(stdout);
  const int reportFd = dup(STDOUT_FILENO);
  if (reportFd < 0) return stdout;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(reportFd);
    return stdout;
  }
  FILE* report = fdopen(reportFd, "w");
  return report != nullptr ? report : stdout;
}

}  // namespace QzSSOTools
