// Reads one of the library's JSON configuration files.
#include "WebServicesCore/QzSSOServices/Location/SSOJsonFile.h"

#include <array>
#include <cstddef>
#include <fstream>

#include <json/json.h>

#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace SSO {

bool ReadJsonFile(const std::wstring& path, Json::Value& root) {
  std::ifstream file(StdUtil::StdStringUtil::WcharToString(path), std::ios::in | std::ios::binary);
  // A file that cannot be opened or read (a directory of that name, for one) leaves the content
  // empty, which does not parse.
  std::string content;
  std::array<char, 4096> chunk{};
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    content.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
  }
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
