// A process that has the recording plug-in installed and loaded, and the recorder to script it.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facades/FacadeInstallation.h"
#include "facades/recording/Recorder.h"

namespace qzsso_test {

// Opens the plug-in once for the process and never closes it, so that the recorder stays valid
// whichever client manager loads the module.
inline Recorder& RecordingPluginRecorder() {
  static void* const handle = dlopen(QZSSO_RECORDING_PLUGIN_PATH, RTLD_NOW);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot open the recording plug-in: ") + dlerror());
  static Recorder* const recorder = RecorderOf(QZSSO_RECORDING_PLUGIN_PATH, false);
  return *recorder;
}

// An expected printed argument "@*" stands for any address, for objects the library makes itself.
inline bool ArgumentsMatch(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  if (expected.size() != actual.size()) return false;
  for (std::size_t index = 0; index < expected.size(); ++index) {
    const bool anyAddress = expected[index] == "@*" && actual[index].size() > 1 && actual[index][0] == '@';
    if (!anyAddress && expected[index] != actual[index]) return false;
  }
  return true;
}

inline std::string Printed(const std::vector<std::string>& arguments) {
  std::string printed = "(";
  for (std::size_t index = 0; index < arguments.size(); ++index) printed += (index > 0 ? ", " : "") + arguments[index];
  return printed + ")";
}

}  // namespace qzsso_test
