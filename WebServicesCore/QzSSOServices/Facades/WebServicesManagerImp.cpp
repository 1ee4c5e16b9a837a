// The web services manager's lifecycle and the host's support-file search directories.
#include <QzSSOServices/WebServicesManagerImp.h>

#include <memory>

#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/WebServicesManager.h>

#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOClientModule;
using Quenthal::SSOServices::ISSOClientModule;
using Quenthal::WebServices::WebServicesManager;

int WebServicesManagerImp::mnRefCount = 0;
WebServicesManager* WebServicesManagerImp::mpInstance = nullptr;
std::vector<std::wstring> WebServicesManagerImp::mSupportFileSearchPaths;

WebServicesManagerImp::WebServicesManagerImp() = default;
WebServicesManagerImp::~WebServicesManagerImp() = default;

bool WebServicesManagerImp::Initialize(bool flag) {
  const int previousCount = mnRefCount;
  mnRefCount = previousCount + 1;
  if (previousCount > 0 || mpInstance != nullptr) return true;

  // Asking for the module is what starts the plug-in load on the first request of a process.
  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) module->Initialize(flag, 0);
  mpInstance = new WebServicesManager();
  return true;
}

bool WebServicesManagerImp::Uninitialize() {
  if (mnRefCount <= 0) return true;
  const int previousCount = mnRefCount--;
  if (previousCount != 1) return true;

  delete mpInstance;
  mpInstance = nullptr;
  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) module->Uninitialize();
  mnRefCount = 0;
  return true;
}

int WebServicesManagerImp::GetSupportFileSearchPaths(wchar_t* buffer, int capacity) {
  std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule();
  if (!module) return 0;
  return module->GetSupportFileSearchPaths(buffer, capacity);
}

void WebServicesManagerImp::SetSupportFileSearchPaths(const wchar_t* paths) {
  // A null text is taken as the empty text rather than refused: the host clearly asks for no
  // directories, and the plug-in must never see a null pointer from us.
  const wchar_t* text = paths != nullptr ? paths : L"";
  // The list is in place before the module is asked, so that a call made before any other
  // request starts the plug-in load with these directories already searchable.
  mSupportFileSearchPaths = Quenthal::StdUtil::StdStringUtil::Split(text, L";", true);
  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) module->SetSupportFileSearchPaths(text);
}

std::vector<std::wstring> WebServicesManagerImp::GetSupportFileSearchPathsList() { return mSupportFileSearchPaths; }
