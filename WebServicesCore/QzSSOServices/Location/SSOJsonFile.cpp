// Reads one of the library's JSON configuration files.
#include "WebServicesCore/QzSSOServices/Location/SSOJsonFile.h"

#include <string>

#include <json/json.h>

#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace SSO {

bool ReadJsonFile(const std::wstring& path, Json::Value& root) {
  // What is not a regular file (a directory, a FIFO, a socket, a device of that name) is not
  // opened at all and leaves the content empty, which does not parse; so does an unreadable file.
  std::string content;
  StdUtil::StdGeneralUtil::ReadRegularFile(path, content);
  try {
    Json::Reader reader;
    return reader.parse(content.data(), content.data() + content.size(), root, false);
  } catch (const Json::Exception&) {
    // The reader throws instead of failing for a document nested deeper than it allows.
    return false;
  }
}

}  // namespace SSO
}  // namespace Quenthal
