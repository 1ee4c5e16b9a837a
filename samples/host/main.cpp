// A small host: signs a user in through the installed client plug-in, reads the user and an access
// token, and signs out again.
//
//   qzsso-sample-host [SEARCH_DIRS [USER [PASSWORD]]]
//
// SEARCH_DIRS: directories, joined with ";", in which the library also looks for "SSOClient.config".
// Exits with 0 when every step succeeded, 1 when one failed.
#include <QzSSOServices/QzSSOServices.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::WebServicesAutomation;

namespace {

std::wstring Widen(const char* text) {
  std::wstring wide(std::mbstowcs(nullptr, text, 0) + 1, L'\0');
  std::size_t length = std::mbstowcs(&wide[0], text, wide.size());
  wide.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
  return wide;
}

int Fail(const char* step) {
  std::printf("failed: %s\n", step);
  std::printf("Run qzsso-doctor to see which files the library found and which plug-in it chose.\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Wide texts are printed in the user's locale; the library itself never sets one.
  std::setlocale(LC_ALL, "");
  const std::wstring user = Widen(argc > 2 ? argv[2] : "sample.user");
  const std::wstring password = Widen(argc > 3 ? argv[3] : "sample-password");

  // Before anything else: the first request loads the plug-in, and the client configuration
  // search must already know these directories.
  if (argc > 1) {
    WebServicesManager::SetSupportFileSearchPaths(Widen(argv[1]).c_str());
  }

  // The token this host asks for; the plug-in learns of it at initialisation.
  const OAuth2TokenSpec tokenSpec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"profile email");
  std::printf("Initialising QzSSOServices\n");
  WebServicesManager::Initialize(tokenSpec);
  WebServicesManager* manager = WebServicesManager::GetInstance();

  int status = 0;
  std::printf("Signing in as %ls\n", user.c_str());
  // What a sign-in returns is the plug-in's contract with its hosts: the sample plug-in answers
  // with a status code, 0 when the user is signed in.
  if (WebServicesAutomation::Login(user.c_str(), password.c_str(), false) != 0 || !manager->IsLoggedIn()) {
    status = Fail("sign-in");
  }

  if (status == 0) {
    wchar_t userName[256] = {};
    wchar_t email[256] = {};
    manager->GetUserName(userName, 256);
    manager->GetUserEmail(email, 256);
    std::printf("Signed in: %ls <%ls>\n", userName, email);

    OAuth2Token token;
    if (manager->GetOAuth2AccessToken(tokenSpec, token, nullptr, false) && token.IsValid()) {
      std::printf("Access token: %zu characters\n", token.GetTokenSize());
    } else {
      status = Fail("access token");
    }

    std::printf("Signing out\n");
    manager->Logout();
    if (manager->IsLoggedIn()) {
      status = Fail("sign-out");
    }
  }

  WebServicesManager::Uninitialize();
  std::printf("Done\n");
  return status;
}
