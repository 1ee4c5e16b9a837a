// One HTTP cookie: byte name and value, wide domain and path, flags and an expiry date.
#include <QzSSOServices/NetworkCookie.h>

#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/Common/CopyOut.h"
#include "WebServicesCore/Common/NetworkCookieImp.h"

using Quenthal::StdUtil::StdStringUtil::CharToVector;
using Quenthal::StdUtil::StdStringUtil::TextOrEmpty;

namespace Quenthal {
namespace WebServices {

NetworkCookie::NetworkCookie() : mpImp(new NetworkCookieImp) {}

NetworkCookie::NetworkCookie(const NetworkCookie& other) : mpImp(new NetworkCookieImp) {
  mpImp->CopyFrom(*other.mpImp);
}

NetworkCookie& NetworkCookie::operator=(const NetworkCookie& other) {
  if (this != &other) {
    mpImp->CopyFrom(*other.mpImp);
  }
  return *this;
}

NetworkCookie::~NetworkCookie() {
  delete mpImp;
  mpImp = nullptr;
}

int NetworkCookie::GetName(char* buffer, int size) const { return CopyOutBytes(mpImp->mName, buffer, size); }
void NetworkCookie::SetName(const char* name) { mpImp->mName = CharToVector(name); }
int NetworkCookie::GetValue(char* buffer, int size) const { return CopyOutBytes(mpImp->mValue, buffer, size); }
void NetworkCookie::SetValue(const char* value) { mpImp->mValue = CharToVector(value); }

int NetworkCookie::GetDomain(wchar_t* buffer, int size) const {
  return CopyOutTruncating(mpImp->mDomain, buffer, size);
}
void NetworkCookie::SetDomain(const wchar_t* domain) { mpImp->mDomain = TextOrEmpty(domain); }
int NetworkCookie::GetPath(wchar_t* buffer, int size) const { return CopyOutTruncating(mpImp->mPath, buffer, size); }
void NetworkCookie::SetPath(const wchar_t* path) { mpImp->mPath = TextOrEmpty(path); }

bool NetworkCookie::IsSecure() const { return mpImp->mSecure; }
void NetworkCookie::SetSecure(bool secure) { mpImp->mSecure = secure; }
bool NetworkCookie::IsHttpOnly() const { return mpImp->mHttpOnly; }
void NetworkCookie::SetHttpOnly(bool httpOnly) { mpImp->mHttpOnly = httpOnly; }
std::int64_t NetworkCookie::GetExpiryDate() const { return mpImp->mExpiryDate; }
void NetworkCookie::SetExpiryDate(std::int64_t expiryDate) { mpImp->mExpiryDate = expiryDate; }

}  // namespace WebServices
}  // namespace Quenthal
