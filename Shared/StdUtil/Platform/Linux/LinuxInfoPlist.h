// Reading string values from a bundle's Info.plist file, in XML or binary form.
#pragma once

#include <string>

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

// The string stored under key in the top-level dictionary of the property list file; "" when
// the file is missing or unreadable or no regular file, is no property list with a dictionary at
// its top, nests deeper than any Info.plist does, lacks the key, or holds something other than a
// string there or a string with an inner NUL.
std::string ReadInfoPlistString(const std::wstring& infoPlistFile, const std::string& key);

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
