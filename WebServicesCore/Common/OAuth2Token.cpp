// One OAuth2 access token: its text and the specification it was issued for.
#include <QzSSOServices/OAuth2Token.h>

#include "WebServicesCore/Common/CopyOut.h"
#include "WebServicesCore/Common/OAuth2TokenImp.h"

namespace Quenthal {
namespace WebServices {

OAuth2Token::OAuth2Token() : mpImp(new OAuth2TokenImp) {}

OAuth2Token::OAuth2Token(const OAuth2Token& other) : mpImp(new OAuth2TokenImp(*other.mpImp)) {}

OAuth2Token& OAuth2Token::operator=(const OAuth2Token& other) {
  if (this != &other) {
    *mpImp = *other.mpImp;
  }
  return *this;
}

OAuth2Token::~OAuth2Token() {
  delete mpImp;
  mpImp = nullptr;
}

bool OAuth2Token::operator==(const OAuth2Token& other) const {
  if (this == &other) {
    return true;
  }
  return mpImp->mToken == other.mpImp->mToken && mpImp->mSpec == other.mpImp->mSpec;
}

bool OAuth2Token::operator!=(const OAuth2Token& other) const { return !(*this == other); }

bool OAuth2Token::IsValid() const { return !mpImp->mToken.empty(); }

std::size_t OAuth2Token::GetTokenSize() const { return mpImp->mToken.size(); }

const wchar_t* OAuth2Token::GetToken() const { return mpImp->mToken.c_str(); }

int OAuth2Token::GetToken(wchar_t* buffer, int size) const { return CopyOutAllOrNothing(mpImp->mToken, buffer, size); }

OAuth2TokenSpec OAuth2Token::GetSpec() const { return mpImp->mSpec; }

}  // namespace WebServices
}  // namespace Quenthal
