// The record with which a host describes itself to the web-services system.
#pragma once

#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesTypes.h>

class WebServicesConfigurationImp;
struct QzSSOImpAccess;

namespace Quenthal {
namespace WebServices {

// Texts leave the record by the truncating copy-out: GetX(nullptr, n) returns the length;
// a size below 1 returns 0 and leaves the buffer untouched; otherwise the whole buffer is
// written, the result is always terminated, and the number of characters stored is returned.
class QZSSO_API WebServicesConfiguration {
 public:
  WebServicesConfiguration();
  WebServicesConfiguration(const WebServicesConfiguration& other);
  WebServicesConfiguration& operator=(const WebServicesConfiguration& other);
  virtual ~WebServicesConfiguration();

  Server GetServer() const;
  void SetServer(Server server);

  int GetConsumerKey(wchar_t* buffer, int size) const;
  void SetConsumerKey(const wchar_t* value);
  int GetConsumerSecret(wchar_t* buffer, int size) const;
  void SetConsumerSecret(const wchar_t* value);
  int GetProductLineCode(wchar_t* buffer, int size) const;
  void SetProductLineCode(const wchar_t* value);
  int GetUPIRelease(wchar_t* buffer, int size) const;
  void SetUPIRelease(const wchar_t* value);
  int GetUPIMaster(wchar_t* buffer, int size) const;
  void SetUPIMaster(const wchar_t* value);
  int GetUPIBuild(wchar_t* buffer, int size) const;
  void SetUPIBuild(const wchar_t* value);
  int GetFeatureName(wchar_t* buffer, int size) const;
  void SetFeatureName(const wchar_t* value);
  int GetFeatureVersion(wchar_t* buffer, int size) const;
  void SetFeatureVersion(const wchar_t* value);
  int GetOAuth2ConsumerKey(wchar_t* buffer, int size) const;
  void SetOAuth2ConsumerKey(const wchar_t* value);
  int GetOAuth2ConsumerSecret(wchar_t* buffer, int size) const;
  void SetOAuth2ConsumerSecret(const wchar_t* value);
  int GetOAuth2AccessTokenScope(wchar_t* buffer, int size) const;
  void SetOAuth2AccessTokenScope(const wchar_t* value);

  // The record keeps no CIP user identifier: the setter is ignored and the getter gives "".
  int GetCIPUserId(wchar_t* buffer, int size) const;
  void SetCIPUserId(const wchar_t* value);

 private:
  friend struct ::QzSSOImpAccess;
  WebServicesConfigurationImp* mpImp;
};

}  // namespace WebServices
}  // namespace Quenthal
