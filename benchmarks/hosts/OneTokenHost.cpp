// A host whose whole life is one token: initialise the library, ask for a token of SCOPE, end.
// Exits 0 only when a token came back.
//
//   qzsso_bench_one_token_host SCOPE
#include <QzSSOServices/QzSSOServices.h>

#include <string>

using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::WebServicesManager;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string narrow = argv[1];
  const std::wstring scope(narrow.begin(), narrow.end());
  WebServicesManager::Initialize(
      OAuth2TokenSpec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"openid profile email"));
  OAuth2Token token;
  const bool received = WebServicesManager::GetInstance()->GetOAuth2AccessToken(
      OAuth2TokenSpec(Quenthal::WebServices::kOAuth2TokenTypeDefault, scope.c_str()), token, nullptr, false);
  WebServicesManager::Uninitialize();
  return received && token.GetTokenSize() > 0 ? 0 : 1;
}
