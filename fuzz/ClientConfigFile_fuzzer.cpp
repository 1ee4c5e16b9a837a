// Feeds arbitrary bytes to the client config file reader, as the file a host's override names:
// whatever the file holds, the defaults fill what it leaves empty, and a "searchPaths" text that
// is not UTF-8 gives no directory at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "Shared/StdUtil/StdStringUtil.h"
#include "Shared/StdUtil/StdVersion.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"
#include "fuzz/FuzzInputFile.h"

namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

namespace {

// Whether the file, as the JSON library reads it, gives "searchPaths" a text that is not UTF-8;
// false whenever the file is not read that far.
bool SearchPathsAreNotUtf8(const std::string& input) {
  try {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(input.data(), input.data() + input.size(), root, false)) return false;
    const Json::Value& searchPaths = root["ssoServer"]["searchPaths"];
    if (!searchPaths.isString()) return false;
    const std::string text = searchPaths.asString();
    return !text.empty() && StdStringUtil::Utf8ToWString(text).empty();
  } catch (const Json::Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzsso_fuzz::InputDirectory directory;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string file = directory.Write("SSOClient.config", input);

  std::vector<std::pair<std::wstring, Quenthal::Log::LogLevel>> messages;
  SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"),
                           [&messages](std::wstring message, Quenthal::Log::LogLevel level) {
                             messages.emplace_back(std::move(message), level);
                           });
  resolver.SetClientConfigFileOverride(StdStringUtil::Utf8ToWString(file));
  const bool loaded = resolver.LoadClientConfigFile();
  if (resolver.LoadClientConfigFile() != loaded) qzsso_fuzz::Fail("a second load answered otherwise:", input);

  const SSOClientConfig::SSOServer& server = resolver.mClientConfig.ssoServer;
  if (server.appName.empty() || server.exeName.empty() || server.bundleId.empty() || server.serverName.empty() ||
      server.processName.empty()) {
    qzsso_fuzz::Fail("a default was not applied:", input);
  }
  if (loaded && SearchPathsAreNotUtf8(input) && !server.searchPaths.empty()) {
    qzsso_fuzz::Fail("searchPaths that are not UTF-8 gave directories:", input);
  }
  for (const auto& message : messages) {
    if (message.second != Quenthal::Log::kLogLevelError && message.second != Quenthal::Log::kLogLevelInfo &&
        message.second != Quenthal::Log::kLogLevelWarning) {
      qzsso_fuzz::Fail("a message of an unknown level:", input);
    }
  }
  return 0;
}
