// The web services manager's token-specification initialisation and its configuration record.
#include <QzSSOServices/WebServicesManagerImp.h>

#include <memory>
#include <string>

#include <QzSSOServices/WebServicesManager.h>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOTokenSpecText.h"

using Quenthal::SSO::ObtainSSOClient;
using Quenthal::SSO::ObtainSSOClientModule;
using Quenthal::SSO::SpecJsonText;
using Quenthal::SSOServices::ISSOClient;
using Quenthal::SSOServices::ISSOClientModule;
using Quenthal::WebServices::WebServicesConfiguration;
using Quenthal::WebServices::WebServicesManager;

bool WebServicesManagerImp::Initialize(const Quenthal::WebServices::OAuth2TokenSpec& spec) {
  const int previousCount = mnRefCount;
  mnRefCount = previousCount + 1;
  if (previousCount > 0 || mpInstance != nullptr) return true;

  const std::string specJson = SpecJsonText(spec);
  if (std::shared_ptr<ISSOClientModule> module = ObtainSSOClientModule()) module->Initialize(specJson.c_str());
  mpInstance = new WebServicesManager();
  return true;
}

const WebServicesConfiguration& WebServicesManagerImp::GetConfiguration() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  // The plug-in's reference outlives our interface pointer: the plug-in module is never unloaded.
  return client ? client->GetConfiguration() : mConfiguration;
}

int WebServicesManagerImp::SetConfiguration(const WebServicesConfiguration& configuration) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->SetConfiguration(configuration) : 0;
}
