// Where the web-services files of the current user live.
#include "WebServicesCore/QzSSOServices/Facades/WebServicesCoreUtil.h"

#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace WebServices {
namespace WebServicesCoreUtil {

namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;

std::wstring GetSettingsPath() {
  return StdGeneralUtil::JoinPath(StdGeneralUtil::GetAppDataPath(), kWebServicesSubDir);
}

std::wstring GetLogFilePath() { return StdGeneralUtil::JoinPath(GetSettingsPath(), kLogSubDir); }

std::wstring GetLogFile() { return StdGeneralUtil::JoinPath(GetLogFilePath(), kLogFileName); }

}  // namespace WebServicesCoreUtil
}  // namespace WebServices
}  // namespace Quenthal
