// Conversions between the library's wide paths and the bytes the Linux system calls take.
#pragma once

#include <string>

#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

inline std::string ToSystemPath(const std::wstring& path) { return StdStringUtil::WcharToString(path); }

// The system's bytes are meant to be UTF-8; other bytes go through the current locale.
inline std::wstring FromSystemPath(const std::string& path) { return StdStringUtil::CharToWString(path); }

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
