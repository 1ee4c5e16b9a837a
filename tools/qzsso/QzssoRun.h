// One run of qzsso: the command the options name, against the library.
#pragma once

#include <cstdio>
#include <istream>

#include "QzssoOptions.h"

namespace Qzsso {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Writes what the command prints to report, reasons to stderr; input is standard input (the
// password, or git's request). Returns the exit status.
int Run(const Options& options, std::istream& input, FILE* report);

}  // namespace Qzsso
