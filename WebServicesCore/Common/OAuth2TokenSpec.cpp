// Which OAuth2 token is meant: type, normalised scope and the legacy flag carried along.
#include <QzSSOServices/OAuth2Token.h>

#include <cwchar>

#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/Common/CopyOut.h"
#include "WebServicesCore/Common/OAuth2TokenSpecImp.h"

namespace Quenthal {
namespace WebServices {

// A null scope is the empty scope.
using StdUtil::StdStringUtil::TextOrEmpty;

OAuth2TokenSpec::OAuth2TokenSpec() : mpImp(new OAuth2TokenSpecImp) {}

OAuth2TokenSpec::OAuth2TokenSpec(OAuth2TokenType type, const wchar_t* scope) : mpImp(new OAuth2TokenSpecImp) {
  mpImp->mType = type;
  mpImp->mScope = mpImp->CleanScope(TextOrEmpty(scope));
}

OAuth2TokenSpec::OAuth2TokenSpec(const OAuth2TokenSpec& other) : mpImp(new OAuth2TokenSpecImp(*other.mpImp)) {}

OAuth2TokenSpec& OAuth2TokenSpec::operator=(const OAuth2TokenSpec& other) {
  if (this != &other) {
    *mpImp = *other.mpImp;
  }
  return *this;
}

OAuth2TokenSpec::~OAuth2TokenSpec() {
  delete mpImp;
  mpImp = nullptr;
}

bool OAuth2TokenSpec::operator==(const OAuth2TokenSpec& other) const {
  if (this == &other) {
    return true;
  }
  return mpImp->mLegacy == other.mpImp->mLegacy && mpImp->mType == other.mpImp->mType &&
         wcscasecmp(mpImp->mScope.c_str(), other.mpImp->mScope.c_str()) == 0;
}

bool OAuth2TokenSpec::operator!=(const OAuth2TokenSpec& other) const { return !(*this == other); }

OAuth2TokenType OAuth2TokenSpec::GetType() const { return mpImp->mType; }

bool OAuth2TokenSpec::SetType(OAuth2TokenType type) {
  mpImp->mType = type;
  return true;
}

int OAuth2TokenSpec::GetScope(wchar_t* buffer, int size) const {
  return CopyOutTruncating(mpImp->mScope, buffer, size);
}

bool OAuth2TokenSpec::SetScope(const wchar_t* scope) const {
  mpImp->mScope = mpImp->CleanScope(TextOrEmpty(scope));
  return true;
}

}  // namespace WebServices
}  // namespace Quenthal
