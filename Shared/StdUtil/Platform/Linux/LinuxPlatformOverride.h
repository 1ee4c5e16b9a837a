// Where the Linux platform layer asks whether a test has pointed one of its answers elsewhere.
#pragma once

#include <string>

#include "Shared/StdUtil/StdPlatformOverride.h"

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

// True, with value set, while a ScopedPlatformOverride for which is alive; otherwise false and
// value untouched.
bool FindPlatformOverride(StdGeneralUtil::PlatformPath which, std::wstring& value);

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
