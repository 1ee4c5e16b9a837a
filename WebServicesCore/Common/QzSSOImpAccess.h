// The one door from internal code to the records behind the public value handles.
#pragma once

#include <QzSSOServices/NetworkCookie.h>
#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/WebServicesConfiguration.h>

// Each public value handle names this struct its friend, so that the JSON conversions and the
// facades reach the record without the public headers revealing it.
struct QzSSOImpAccess {
  static WebServicesConfigurationImp& Imp(Quenthal::WebServices::WebServicesConfiguration& object) {
    return *object.mpImp;
  }
  static const WebServicesConfigurationImp& Imp(const Quenthal::WebServices::WebServicesConfiguration& object) {
    return *object.mpImp;
  }
  static OAuth2TokenSpecImp& Imp(Quenthal::WebServices::OAuth2TokenSpec& object) { return *object.mpImp; }
  static const OAuth2TokenSpecImp& Imp(const Quenthal::WebServices::OAuth2TokenSpec& object) { return *object.mpImp; }
  static OAuth2TokenImp& Imp(Quenthal::WebServices::OAuth2Token& object) { return *object.mpImp; }
  static const OAuth2TokenImp& Imp(const Quenthal::WebServices::OAuth2Token& object) { return *object.mpImp; }
  static NetworkCookieImp& Imp(Quenthal::WebServices::NetworkCookie& object) { return *object.mpImp; }
  static const NetworkCookieImp& Imp(const Quenthal::WebServices::NetworkCookie& object) { return *object.mpImp; }
  static NetworkCookieJarImp& Imp(Quenthal::WebServices::NetworkCookieJar& object) { return *object.mpImp; }
  static const NetworkCookieJarImp& Imp(const Quenthal::WebServices::NetworkCookieJar& object) { return *object.mpImp; }
};
