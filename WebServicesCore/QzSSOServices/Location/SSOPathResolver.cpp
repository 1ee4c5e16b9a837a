// Construction, logging, guarded file-system queries and the library's own framework paths.
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

#include <utility>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"

namespace {

constexpr const wchar_t* kQueryFailedMessage = L"Failed to query %1%. Error: %2%";

std::wstring FailedPath(const boost::filesystem::filesystem_error& error, const std::wstring& fallback) {
  const std::string& path = error.path1().native();
  return path.empty() ? fallback : Quenthal::StdUtil::StdStringUtil::CharToWString(path);
}

std::wstring ErrorText(const boost::filesystem::filesystem_error& error) {
  return Quenthal::StdUtil::StdStringUtil::CharToWString(error.code().message());
}

}  // namespace

namespace SSO = Quenthal::SSO;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
using Quenthal::Log::LogLevel;
using Quenthal::StdUtil::StdVersion;

SSOPathResolver::SSOPathResolver(const StdVersion& version, LogFunction logFunction)
    : mLogFunction(std::move(logFunction)), mVersion(version) {}

SSOPathResolver::~SSOPathResolver() = default;

void SSOPathResolver::Log(const std::wstring& message, LogLevel level) const {
  if (mLogFunction) {
    mLogFunction(message, level);
  }
}

bool SSOPathResolver::QueryPathExists(const std::wstring& path) const {
  try {
    return StdGeneralUtil::PathExists(path);
  } catch (const boost::filesystem::filesystem_error& error) {
    Log(SSO::FormatMessage(kQueryFailedMessage, FailedPath(error, path), ErrorText(error)),
        Quenthal::Log::kLogLevelError);
    return false;
  }
}

bool SSOPathResolver::QuerySearchFile(const std::wstring& fileName, const std::vector<std::wstring>& directories,
                                      std::wstring& found, PathAcceptance accept) const {
  found.clear();
  for (const std::wstring& directory : directories) {
    try {
      if (StdGeneralUtil::SearchFile(fileName, {directory}, found)) {
        if ((this->*accept)(found)) {
          return true;
        }
        found.clear();
      }
    } catch (const boost::filesystem::filesystem_error& error) {
      const std::wstring candidate = StdGeneralUtil::JoinPath(directory, fileName);
      Log(SSO::FormatMessage(kQueryFailedMessage, FailedPath(error, candidate), ErrorText(error)),
          Quenthal::Log::kLogLevelError);
      found.clear();
    }
  }
  return false;
}

std::wstring SSOPathResolver::GetSSOServicesFrameworkFilePath() {
  // The module file lies at <framework>/Versions/<version>/QzSSOServices; the loader may hold it
  // under the framework's top-level link, whose parents are not the framework's.
  const std::wstring moduleDir =
      StdGeneralUtil::ParentPath(StdGeneralUtil::GetModuleRealFilePath(SSO::kQzSSOServicesModuleName));
  return StdGeneralUtil::ParentPath(StdGeneralUtil::ParentPath(moduleDir));
}

std::wstring SSOPathResolver::GetSSOServicesFrameworkPath() {
  return StdGeneralUtil::ParentPath(GetSSOServicesFrameworkFilePath());
}
