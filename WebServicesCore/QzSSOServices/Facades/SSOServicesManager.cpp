// The registry of the host's RSA cryptor, which lives in the plug-in.
#include <QzSSOServices/SSOServerManager.h>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOClientModule;

namespace Quenthal {
namespace SSOServices {

void SSOServicesManager::SetRsaCryptor(std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor) {
  const auto clientModule = ObtainSSOClientModule();
  if (clientModule) clientModule->SetRsaCryptor(cryptor);
}

std::shared_ptr<Quenthal::WebServices::IRsaCryptor> SSOServicesManager::GetRsaCryptor() {
  const auto clientModule = ObtainSSOClientModule();
  return clientModule ? clientModule->GetRsaCryptor() : nullptr;
}

}  // namespace SSOServices
}  // namespace Quenthal
