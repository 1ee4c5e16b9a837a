// A small host: signs a user in through the installed client plug-in, reads the user and an access
// token, and signs out again.
//
//   qzsso-sample-host [--server-arg ARG]... [--already-signed-in] [--stay-signed-in]
//                     [SEARCH_DIRS [USER [PASSWORD]]]
//
// SEARCH_DIRS: directories, joined with ";", in which the library also looks for "SSOClient.config".
// --server-arg: one more argument for the SSO server, should the plug-in have to start it.
// --already-signed-in: sign nobody in; the user another process signed in must be there.
// --stay-signed-in: leave the user signed in at the end.
// Exits with 0 when every step succeeded, 1 when one failed.
#include <QzSSOServices/QzSSOServices.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  std::vector<std::string> serverArguments;
  std::vector<const char*> positional;
  bool alreadySignedIn = false;
  bool staySignedIn = false;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--server-arg" && index + 1 < argc) {
      serverArguments.push_back(argv[++index]);
    } else if (argument == "--already-signed-in") {
      alreadySignedIn = true;
    } else if (argument == "--stay-signed-in") {
      staySignedIn = true;
    } else {
      positional.push_back(argv[index]);
    }
  }
  const std::wstring user = Widen(positional.size() > 1 ? positional[1] : "sample.user");
  const std::wstring password = Widen(positional.size() > 2 ? positional[2] : "sample-password");

  // Before anything else: the first request loads the plug-in, and the client configuration
  // search must already know these directories.
  if (!positional.empty()) {
    WebServicesManager::SetSupportFileSearchPaths(Widen(positional[0]).c_str());
  }
  if (!serverArguments.empty()) {
    Quenthal::SSOServices::SSOClientPrivate::SetSSOServerProcessArguments(serverArguments);
  }

  // The token this host asks for; the plug-in learns of it at initialisation.
  const OAuth2TokenSpec tokenSpec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"profile email");
  std::printf("Initialising QzSSOServices\n");
  WebServicesManager::Initialize(tokenSpec);
  WebServicesManager* manager = WebServicesManager::GetInstance();

  int status = 0;
  if (alreadySignedIn) {
    std::printf("Taking over the session another process signed in\n");
    manager->RestoreLogin();
    if (!manager->IsLoggedIn()) status = Fail("already signed in");
  } else {
    std::printf("Signing in as %ls\n", user.c_str());
    // What a sign-in returns is each plug-in's own contract with its hosts; whether the user is
    // signed in afterwards is the same question for all of them.
    WebServicesAutomation::Login(user.c_str(), password.c_str(), false);
    if (!manager->IsLoggedIn()) status = Fail("sign-in");
  }

  if (status == 0) {
    wchar_t userName[256] = {};
    wchar_t email[256] = {};
    manager->GetUserName(userName, 256);
    manager->GetUserEmail(email, 256);
    std::printf("Signed in: %ls <%ls>\n", userName, email);

    OAuth2Token token;
    if (manager->GetOAuth2AccessToken(tokenSpec, token, nullptr, false) && token.IsValid()) {
      // The token itself is a secret: the host shows only its size and expiry.
      std::printf("Access token for \"profile email\": %zu characters, valid until %d\n", token.GetTokenSize(),
                  manager->GetOAuth2TokenExpiryDate(tokenSpec));
    } else {
      status = Fail("access token");
    }

    if (!staySignedIn) {
      std::printf("Signing out\n");
      manager->Logout();
      if (manager->IsLoggedIn()) {
        status = Fail("sign-out");
      }
    }
  }

  WebServicesManager::Uninitialize();
  std::printf("Done\n");
  return status;
}
