// The general path variables, each answered by the platform at the moment it is asked.
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <cwchar>

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

struct GeneralVariable {
  const wchar_t* name;
  std::wstring (*lookup)();
};

// Searched in this order; the first name equal without regard to case wins.
const GeneralVariable kGeneralVariables[] = {
    {L"ProgramFiles", &GetProgramFilesPath},
    {L"ExePath", &GetAppExeDirPath},
    {L"AppPath", [] { return GetBundleFile(); }},
    {L"AppData", &GetAppDataPath},
    {L"LocalAppData", &GetAppDataPath},
    {L"LibraryAppSupport", &GetLibraryAppSupportPath},
    {L"Bundle", [] { return GetBundleFile(); }},
    {L"BundleDir", &GetBundleDir},
    {L"BundleContents", &GetBundleContentsDirPath},
    {L"BundleResources", &GetBundleResourcesDirPath},
    {L"BundleFrameworks", &GetBundleFrameworksDirPath},
    {L"BundlePlugins", &GetBundlePluginsDirPath},
    {L"BundleHelpers", &GetBundleHelpersDirPath},
};

}  // namespace

std::wstring GetPathFromPathVariable(const std::wstring& name) {
  for (const GeneralVariable& variable : kGeneralVariables) {
    // The whole name must match: a NUL inside it must not end the comparison early.
    if (name.size() == std::wcslen(variable.name) && wcscasecmp(name.c_str(), variable.name) == 0) {
      return variable.lookup();
    }
  }
  return std::wstring();
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
