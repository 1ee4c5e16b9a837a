// What a test plug-in saw from the library, read by the test through an exported accessor.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qzsso_test {

struct LoggedMessage {
  int loggerId = 0;  // which logger got it: 1 for the first one the plug-in handed out
  std::wstring text;
  int level = 0;
};

struct TestPluginRecord {
  std::mutex mutex;
  std::vector<LoggedMessage> messages;
  // Every plug-in operation the library called, in order, by name.
  std::vector<std::string> calls;
  std::vector<std::wstring> loggerModuleNames;
  std::wstring appBundlePath;
  std::wstring executablePath;
  std::string processName;
  std::string serverName;
};

}  // namespace qzsso_test

// Exported by every test plug-in; the test finds it with dlsym on the module the library loaded.
constexpr const char* kTestPluginRecordSymbol = "QzSSOTestPluginRecord";
using TestPluginRecordAccessor = qzsso_test::TestPluginRecord* (*)();
