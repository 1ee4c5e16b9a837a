// The host's self-description: a value record whose texts leave by the truncating copy-out.
#include <QzSSOServices/WebServicesConfiguration.h>

#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/Common/CopyOut.h"
#include "WebServicesCore/Common/WebServicesConfigurationImp.h"

namespace Quenthal {
namespace WebServices {

// Setters copy the text; a null pointer stores the empty text.
using StdUtil::StdStringUtil::TextOrEmpty;

WebServicesConfiguration::WebServicesConfiguration() : mpImp(new WebServicesConfigurationImp) {}

WebServicesConfiguration::WebServicesConfiguration(const WebServicesConfiguration& other)
    : mpImp(new WebServicesConfigurationImp(*other.mpImp)) {}

WebServicesConfiguration& WebServicesConfiguration::operator=(const WebServicesConfiguration& other) {
  if (this != &other) {
    *mpImp = *other.mpImp;
  }
  return *this;
}

WebServicesConfiguration::~WebServicesConfiguration() {
  delete mpImp;
  mpImp = nullptr;
}

Server WebServicesConfiguration::GetServer() const { return mpImp->mServer; }
void WebServicesConfiguration::SetServer(Server server) { mpImp->mServer = server; }

#define QZSSO_CONFIGURATION_TEXT(Property)                                       \
  int WebServicesConfiguration::Get##Property(wchar_t* buffer, int size) const { \
    return CopyOutTruncating(mpImp->m##Property, buffer, size);                  \
  }                                                                              \
  void WebServicesConfiguration::Set##Property(const wchar_t* value) { mpImp->m##Property = TextOrEmpty(value); }

QZSSO_CONFIGURATION_TEXT(ConsumerKey)
QZSSO_CONFIGURATION_TEXT(ConsumerSecret)
QZSSO_CONFIGURATION_TEXT(ProductLineCode)
QZSSO_CONFIGURATION_TEXT(UPIRelease)
QZSSO_CONFIGURATION_TEXT(UPIMaster)
QZSSO_CONFIGURATION_TEXT(UPIBuild)
QZSSO_CONFIGURATION_TEXT(FeatureName)
QZSSO_CONFIGURATION_TEXT(FeatureVersion)
QZSSO_CONFIGURATION_TEXT(OAuth2ConsumerKey)
QZSSO_CONFIGURATION_TEXT(OAuth2ConsumerSecret)
QZSSO_CONFIGURATION_TEXT(OAuth2AccessTokenScope)

#undef QZSSO_CONFIGURATION_TEXT

// Always the empty text: a lone terminator when there is room for one.
int WebServicesConfiguration::GetCIPUserId(wchar_t* buffer, int size) const {
  if (buffer != nullptr && size >= 1) {
    buffer[0] = L'\0';
  }
  return 0;
}

void WebServicesConfiguration::SetCIPUserId(const wchar_t*) {}

}  // namespace WebServices
}  // namespace Quenthal
