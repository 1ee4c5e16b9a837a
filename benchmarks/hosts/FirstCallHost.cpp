// A host's first use of the library, as a whole process: initialise, read the user's name, and
// exit with 0 only when the call reached a plug-in.
//
//   qzsso_bench_first_call_host [SEARCH_DIRS]
#include <clocale>
#include <cstdlib>
#include <string>

#include <QzSSOServices/QzSSOServices.h>

using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::WebServicesManager;

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string narrow = argv[1];
    WebServicesManager::SetSupportFileSearchPaths(std::wstring(narrow.begin(), narrow.end()).c_str());
  }
  const OAuth2TokenSpec tokenSpec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"profile email");
  WebServicesManager::Initialize(tokenSpec);
  WebServicesManager* manager = WebServicesManager::GetInstance();
  wchar_t name[256] = {};
  manager->GetUserName(name, 256);
  // Answered only by a plug-in: the library's neutral value is 0.
  wchar_t stateFile[512] = {};
  const bool reached = manager->GetLoginStateFile(stateFile, 512) > 0;
  WebServicesManager::Uninitialize();
  return reached ? 0 : 1;
}
