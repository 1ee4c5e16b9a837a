// The web services manager's operations that this library answers itself, without the plug-in.
#include <QzSSOServices/WebServicesManager.h>

namespace Quenthal {
namespace WebServices {

void WebServicesManager::SetCachePath(const wchar_t* /*path*/) {}

bool WebServicesManager::GetCloudStorageQuota(long long& used, long long& total) const {
  used = 0;
  total = 0;
  return false;
}

void WebServicesManager::EnableLog(bool /*enable*/) {}
bool WebServicesManager::IsLogEnabled() const { return true; }
void WebServicesManager::EnableMacAppStoreCompatibility(bool /*enable*/) {}
bool WebServicesManager::IsMacAppStoreCompatibilityEnabled() { return false; }

}  // namespace WebServices
}  // namespace Quenthal
