// Where the web-services files of the current user live.
#pragma once

#include <string>

namespace Quenthal {
namespace WebServices {

inline constexpr wchar_t kWebServicesSubDir[] = L"Quenthal/Web Services";
inline constexpr wchar_t kLogSubDir[] = L"Log";
inline constexpr wchar_t kLogFileName[] = L"WebServices.log";

// Paths only: nothing is created on disk and nothing is made canonical. When the platform knows
// no application-support folder, the results are relative ("Quenthal/Web Services/...").
namespace WebServicesCoreUtil {

// '<user application support>/Quenthal/Web Services'
std::wstring GetSettingsPath();
// GetSettingsPath() + '/Log'
std::wstring GetLogFilePath();
// GetLogFilePath() + '/WebServices.log'
std::wstring GetLogFile();

}  // namespace WebServicesCoreUtil
}  // namespace WebServices
}  // namespace Quenthal
