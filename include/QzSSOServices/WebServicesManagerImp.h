// The static side of the web services manager: reference count, instance and search directories.
#pragma once

#include <string>
#include <vector>

#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesConfiguration.h>

namespace Quenthal {
namespace WebServices {
class WebServicesManager;
}
}  // namespace Quenthal

class QZSSO_API WebServicesManagerImp {
 public:
  WebServicesManagerImp();
  ~WebServicesManagerImp();

  static bool Initialize(bool flag);
  static bool Initialize(const Quenthal::WebServices::OAuth2TokenSpec& spec);
  static bool Uninitialize();
  static int GetSupportFileSearchPaths(wchar_t* buffer, int capacity);
  static void SetSupportFileSearchPaths(const wchar_t* paths);
  // A copy of the host's support-file search directories; the client manager copies it into the
  // path resolver before each plug-in load attempt.
  static std::vector<std::wstring> GetSupportFileSearchPathsList();

  const Quenthal::WebServices::WebServicesConfiguration& GetConfiguration() const;
  int SetConfiguration(const Quenthal::WebServices::WebServicesConfiguration& configuration);

  static int mnRefCount;
  static Quenthal::WebServices::WebServicesManager* mpInstance;
  static std::vector<std::wstring> mSupportFileSearchPaths;

 private:
  Quenthal::WebServices::WebServicesConfiguration mConfiguration;
};
