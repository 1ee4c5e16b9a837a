// Canonical paths and the text-only path helpers (parent, last element, joining).
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <exception>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

// The working directory, asked once per lookup memo scope; false when it cannot be found. Throws
// what boost::filesystem::current_path throws.
bool WorkingDirectory(boost::filesystem::path& base) {
  StdLookupMemo::Answers* answers = StdLookupMemo::ActiveAnswers();
  if (answers != nullptr && answers->workingDirectory) {
    base = *answers->workingDirectory;
    return true;
  }
  boost::system::error_code error;
  base = boost::filesystem::current_path(error);
  if (error) return false;
  if (answers != nullptr) answers->workingDirectory = base.string();
  return true;
}

// The canonical form of path against base, or path itself; the working directory is asked by
// the caller, once for however many paths.
std::wstring CleanPathAgainst(const std::wstring& path, const boost::filesystem::path& base, std::string& utf8Path) {
  boost::system::error_code error;
  // What the platform resolves is what canonical() would give, at a fraction of its cost; what
  // it does not (a missing element, a name too long for it) is left to canonical() to decide.
  std::string resolved;
  if (ResolveExistingAbsolutePath(utf8Path, resolved)) return StdStringUtil::CharToWString(resolved);
  const boost::filesystem::path canonical = boost::filesystem::canonical(utf8Path, base, error);
  if (error) return path;
  return StdStringUtil::CharToWString(canonical.string());
}

}  // namespace

std::wstring CleanPath(const std::wstring& path) {
  if (path.empty()) return path;
  try {
    boost::filesystem::path base;
    if (!WorkingDirectory(base)) return path;
    std::string utf8Path = StdStringUtil::WcharToString(path);
    // A text that no conversion can encode names nothing; canonical() would make it the base.
    if (utf8Path.empty()) return path;
    return CleanPathAgainst(path, base, utf8Path);
  } catch (const std::exception&) {
    // Canonicalisation is a refinement only: whatever stops it, the path stays as it came.
    return path;
  }
}

void CleanPaths(std::vector<std::wstring>& paths) {
  // Search lists often hold many directories side by side; their common parents are resolved once.
  const StdLookupMemo::ScopedLookupMemo memo;
  boost::filesystem::path base;
  try {
    if (!WorkingDirectory(base)) return;
  } catch (const std::exception&) {
    return;
  }
  for (std::wstring& path : paths) {
    if (path.empty()) continue;
    try {
      std::string utf8Path = StdStringUtil::WcharToString(path);
      if (utf8Path.empty()) continue;
      path = CleanPathAgainst(path, base, utf8Path);
    } catch (const std::exception&) {
      // This path stays as it came, as CleanPath leaves it.
    }
  }
}

std::wstring ParentPath(const std::wstring& path) {
  const boost::filesystem::path utf8Path(StdStringUtil::WcharToString(path));
  return StdStringUtil::CharToWString(utf8Path.parent_path().string());
}

std::wstring LastPathElement(const std::wstring& path) {
  const std::wstring::size_type separator = path.rfind(L'/');
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring JoinPath(const std::wstring& left, const std::wstring& right) {
  if (left.empty() || left.back() == L'/' || (!right.empty() && right.front() == L'/')) return left + right;
  return left + L"/" + right;
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
