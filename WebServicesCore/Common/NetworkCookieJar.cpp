// An ordered collection of separate cookie copies.
#include <QzSSOServices/NetworkCookie.h>

#include "WebServicesCore/Common/NetworkCookieJarImp.h"

namespace Quenthal {
namespace WebServices {

NetworkCookieJar::NetworkCookieJar() : mpImp(new NetworkCookieJarImp) {}

NetworkCookieJar::~NetworkCookieJar() {
  delete mpImp;
  mpImp = nullptr;
}

bool NetworkCookieJar::AddCookie(const NetworkCookie& cookie) {
  mpImp->Add(cookie);
  return true;
}

int NetworkCookieJar::GetCookieCount() const { return static_cast<int>(mpImp->mCookies.size()); }

NetworkCookie NetworkCookieJar::GetCookie(int index) const {
  if (index < 0 || index >= GetCookieCount()) {
    return NetworkCookie();
  }
  return *mpImp->mCookies[static_cast<std::size_t>(index)];
}

void NetworkCookieJar::DeleteAll() { mpImp->mCookies.clear(); }

}  // namespace WebServices
}  // namespace Quenthal
