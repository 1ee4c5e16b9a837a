// The fields behind a WebServicesConfiguration, stored exactly as the host gave them.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

class WebServicesConfigurationImp {
 public:
  Quenthal::WebServices::Server mServer = Quenthal::WebServices::kServerProduction;
  std::wstring mConsumerKey;
  std::wstring mConsumerSecret;
  std::wstring mProductLineCode;
  std::wstring mUPIRelease;
  std::wstring mUPIMaster;
  std::wstring mUPIBuild;
  std::wstring mFeatureName;
  std::wstring mFeatureVersion;
  std::wstring mOAuth2ConsumerKey;
  std::wstring mOAuth2ConsumerSecret;
  std::wstring mOAuth2AccessTokenScope;
};
