// The build identity shown in the library's identity line.
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {
constexpr char kPlatformName[] = "x64";
constexpr char kConfigurationName[] = "Release";
}  // namespace

std::string GetCurrentBuildConfiguration() { return std::string(kPlatformName) + "-" + kConfigurationName; }

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
