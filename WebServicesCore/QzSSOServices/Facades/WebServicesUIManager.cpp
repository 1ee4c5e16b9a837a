// The UI manager's handle and its lifecycle, stacked on the web services manager's.
#include <QzSSOServices/WebServicesUIManager.h>

#include <memory>
#include <string>

#include <QzSSOServices/WebServicesManager.h>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOTokenSpecText.h"

using Quenthal::SSO::ObtainSSOClientModule;
using Quenthal::SSO::SpecJsonText;
using Quenthal::SSOServices::ISSOClientModule;
using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::WebServicesUIManager;

int WebServicesUIManagerImp::mnRefCount = 0;
WebServicesUIManager* WebServicesUIManagerImp::mpInstance = nullptr;

WebServicesUIManagerImp::WebServicesUIManagerImp() = default;
WebServicesUIManagerImp::~WebServicesUIManagerImp() = default;

bool WebServicesUIManagerImp::Initialize(bool flag) {
  const int previousCount = mnRefCount;
  mnRefCount = previousCount + 1;
  if (previousCount > 0 || mpInstance != nullptr) return true;

  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) module->InitializeUI(flag, 0);
  WebServicesManager::Initialize(flag);
  mpInstance = new WebServicesUIManager();
  return true;
}

bool WebServicesUIManagerImp::Initialize(const Quenthal::WebServices::OAuth2TokenSpec& spec) {
  const int previousCount = mnRefCount;
  mnRefCount = previousCount + 1;
  if (previousCount > 0 || mpInstance != nullptr) return true;

  const std::string specJson = SpecJsonText(spec);
  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) {
    module->InitializeUI(specJson.c_str());
  }
  WebServicesManager::Initialize(spec);
  mpInstance = new WebServicesUIManager();
  return true;
}

bool WebServicesUIManagerImp::Uninitialize() {
  if (mnRefCount <= 0) return true;
  const int previousCount = mnRefCount--;
  if (previousCount != 1) return true;

  delete mpInstance;
  mpInstance = nullptr;
  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) module->UninitializeUI();
  WebServicesManager::Uninitialize();
  // The next request of any facade creates a fresh client manager, which runs the load again.
  SSOClientManager::Uninitialize();
  mnRefCount = 0;
  return true;
}

namespace Quenthal {
namespace WebServicesUI {

WebServicesUIManager::WebServicesUIManager() : mpImp(new WebServicesUIManagerImp()) {}

WebServicesUIManager::~WebServicesUIManager() {
  delete mpImp;
  mpImp = nullptr;
}

bool WebServicesUIManager::Initialize() { return WebServicesUIManagerImp::Initialize(false); }
bool WebServicesUIManager::Initialize(bool flag) { return WebServicesUIManagerImp::Initialize(flag); }
bool WebServicesUIManager::Initialize(bool flag, bool /*ignored*/) { return WebServicesUIManagerImp::Initialize(flag); }
bool WebServicesUIManager::Initialize(const Quenthal::WebServices::OAuth2TokenSpec& spec) {
  return WebServicesUIManagerImp::Initialize(spec);
}
bool WebServicesUIManager::Uninitialize() { return WebServicesUIManagerImp::Uninitialize(); }
WebServicesUIManager* WebServicesUIManager::GetInstance() { return WebServicesUIManagerImp::mpInstance; }
bool WebServicesUIManager::IsInitialized() { return WebServicesUIManagerImp::mnRefCount > 0; }

}  // namespace WebServicesUI
}  // namespace Quenthal
