// Whether the chosen plug-in module binds completely. The library opens it with lazy binding, so
// a module that needs a symbol no loaded library provides loads fine and stops the host later, at
// the first call that reaches the missing symbol; opening it with immediate binding shows that now.
#pragma once

#include <string>

namespace QzSSODoctor {

struct BindingCheck {
  bool checked = false;         // the child ran and answered
  bool resolved = false;        // every symbol the module needs was found
  std::string error;            // the loader's text when it was not
  std::string undefinedSymbol;  // the symbol the loader named, when its text names one
};

// The option with which this program runs itself as the child of the check.
constexpr const char* kBindingCheckOption = "--internal-binding-check";

// Runs this program again, in a child process, as a host would start (with the library loaded and
// the module not yet), and opens the module there with immediate binding. Never changes this process.
// The child's standard error is this process's, so that what the module prints there is seen.
BindingCheck CheckBinding(const std::string& module);

// The child's side: opens the module with immediate binding and writes the loader's text to standard
// output on failure. Exit status: 0 when every symbol was resolved, 1 when not.
int RunBindingCheckChild(const std::string& module);

}  // namespace QzSSODoctor
