// Canonical paths and the text-only path helpers (parent, last element, joining).
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <exception>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

std::wstring CleanPath(const std::wstring& path) {
  if (path.empty()) return path;
  try {
    boost::system::error_code error;
    const boost::filesystem::path base = boost::filesystem::current_path(error);
    if (error) return path;
    const std::string utf8Path = StdStringUtil::WcharToString(path);
    // A text that no conversion can encode names nothing; canonical() would make it the base.
    if (utf8Path.empty()) return path;
    // What the platform resolves is what canonical() would give, at a fraction of its cost; what
    // it does not (a missing element, a name too long for it) is left to canonical() to decide.
    std::string resolved;
    if (ResolveExistingAbsolutePath(utf8Path, resolved)) return StdStringUtil::CharToWString(resolved);
    const boost::filesystem::path canonical = boost::filesystem::canonical(utf8Path, base, error);
    if (error) return path;
    return StdStringUtil::CharToWString(canonical.string());
  } catch (const std::exception&) {
    // Canonicalisation is a refinement only: whatever stops it, the path stays as it came.
    return path;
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
