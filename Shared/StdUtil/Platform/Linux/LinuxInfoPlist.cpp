// Reading string values from a bundle's Info.plist file with libplist.
#include "Shared/StdUtil/Platform/Linux/LinuxInfoPlist.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPlistNesting.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdLookupMemo.h"

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

namespace {

// An Info.plist holds a few kilobytes; a file far beyond that is not one we should parse.
constexpr std::size_t kMaxInfoPlistBytes = 16u << 20;
static_assert(kMaxInfoPlistBytes <= std::numeric_limits<std::uint32_t>::max(), "libplist takes 32-bit lengths");
// An Info.plist nests a few levels; libplist recurses once per level, so a list that nests
// thousands deep would overflow the stack of whichever thread reads it.
constexpr int kMaxInfoPlistNesting = 256;

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

std::string ReadString(const std::string& infoPlistFile, const std::string& key) {
  std::string contents;
  if (!LinuxSystem::ReadSmallFile(infoPlistFile, kMaxInfoPlistBytes, contents) || contents.empty()) {
    return std::string();
  }
  if (!PlistNestsWithin(contents, kMaxInfoPlistNesting)) return std::string();
  plist_t parsed = nullptr;
  // Tells binary from XML by the binary form's magic bytes.
  plist_from_memory(contents.data(), static_cast<std::uint32_t>(contents.size()), &parsed);
  PlistHolder root(parsed);
  if (!root || plist_get_node_type(parsed) != PLIST_DICT) return std::string();
  plist_t item = plist_dict_get_item(parsed, key.c_str());
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::string();
  // plist_get_string_val asserts that the value holds no NUL, which a binary property list can
  // give it (U+0000 in a UTF-16 string), and so would abort the process; the pointer and its
  // length are read instead. A value with an inner NUL has no answer: its text would be cut.
  std::uint64_t length = 0;
  const char* value = plist_get_string_ptr(item, &length);
  if (value == nullptr || std::memchr(value, '\0', static_cast<std::size_t>(length)) != nullptr) return std::string();
  return std::string(value, static_cast<std::size_t>(length));
}

}  // namespace

std::string ReadInfoPlistString(const std::wstring& infoPlistFile, const std::string& key) {
  // A key with an inner NUL would otherwise match the shorter key before it.
  if (key.empty() || key.find('\0') != std::string::npos) return std::string();
  const std::string systemPath = ToSystemPath(infoPlistFile);
  // The key holds no NUL, so that none of these texts is another's.
  std::string memoKey = systemPath;
  memoKey += '\0';
  memoKey += key;
  return StdLookupMemo::Remember(&StdLookupMemo::Answers::infoPlistStrings, memoKey,
                                 [&] { return ReadString(systemPath, key); });
}

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
