// Whether a file the resolver found may decide what is loaded, started or trusted.
#include <string>

#include "Shared/StdUtil/StdFileTrust.h"
#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

namespace StdFileTrust = Quenthal::StdUtil::StdFileTrust;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdLookupMemo = Quenthal::StdUtil::StdLookupMemo;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

bool SSOPathResolver::IsRefusedPath(const std::wstring& path) const {
  if (path.empty()) {
    return false;
  }
  const std::string systemPath = StdStringUtil::WcharToString(path);
  const StdFileTrust::Verdict verdict = StdLookupMemo::Remember(
      &StdLookupMemo::Answers::trustVerdicts, systemPath,
      [&systemPath] { return StdFileTrust::CheckFile(systemPath, &StdLookupMemo::ExamineEntry); });
  if (verdict.trusted || verdict.absent) {
    return false;
  }
  if (mRefusedPaths.insert(path).second) {
    Log(StdStringUtil::Utf8ToWString(StdFileTrust::RefusalMessage(systemPath, verdict.reason)),
        Quenthal::Log::kLogLevelError);
  }
  return true;
}

bool SSOPathResolver::QueryTrustedPath(const std::wstring& path) const {
  return QueryPathExists(path) && !IsRefusedPath(path);
}

bool SSOPathResolver::QueryTrustedServerApp(const std::wstring& bundlePath) const {
  if (!QueryTrustedPath(bundlePath) ||
      IsRefusedPath(StdGeneralUtil::GetBundleInfoPlistFilePathInBundleFile(bundlePath))) {
    return false;
  }
  return !IsRefusedPath(StdGeneralUtil::GetBundleExecutableFilePathInBundleFile(bundlePath));
}
