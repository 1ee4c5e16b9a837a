// The web services manager's handle and its static operations.
#include <QzSSOServices/WebServicesManager.h>

#include <QzSSOServices/WebServicesManagerImp.h>

namespace Quenthal {
namespace WebServices {

WebServicesManager::WebServicesManager() : mpImp(new WebServicesManagerImp()) {}

WebServicesManager::~WebServicesManager() {
  delete mpImp;
  mpImp = nullptr;
}

bool WebServicesManager::Initialize() { return WebServicesManagerImp::Initialize(false); }
bool WebServicesManager::Initialize(bool flag) { return WebServicesManagerImp::Initialize(flag); }
bool WebServicesManager::Initialize(bool flag, bool /*ignored*/) { return WebServicesManagerImp::Initialize(flag); }
bool WebServicesManager::Uninitialize() { return WebServicesManagerImp::Uninitialize(); }
WebServicesManager* WebServicesManager::GetInstance() { return WebServicesManagerImp::mpInstance; }
bool WebServicesManager::IsInitialized() { return WebServicesManagerImp::mnRefCount > 0; }

int WebServicesManager::GetSupportFileSearchPaths(wchar_t* buffer, int capacity) {
  return WebServicesManagerImp::GetSupportFileSearchPaths(buffer, capacity);
}

void WebServicesManager::SetSupportFileSearchPaths(const wchar_t* paths) {
  WebServicesManagerImp::SetSupportFileSearchPaths(paths);
}

}  // namespace WebServices
}  // namespace Quenthal
