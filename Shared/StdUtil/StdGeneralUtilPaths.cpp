// Canonical paths and the text-only path helpers (parent, last element, joining).
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <limits.h>
#include <sys/stat.h>

#include <exception>
#include <string>
#include <unordered_map>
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

// Where the last element of an absolute path is a plain name (no ".", "..", nor an empty
// element before it or after it), the path's canonical form is its parent's followed by that
// name, as long as the name exists and is no symbolic link: one query instead of one per element.
bool SplitPlainLastElement(const std::string& path, std::string& parent, std::string& name) {
  if (path.size() < 2 || path[0] != '/' || path[1] == '/' || path.back() == '/') return false;
  // The C library reads a path only up to an inner NUL; that case keeps its one answer.
  if (path.find('\0') != std::string::npos) return false;
  const std::string::size_type separator = path.rfind('/');
  name = path.substr(separator + 1);
  if (name == "." || name == "..") return false;
  parent = separator == 0 ? std::string("/") : path.substr(0, separator);
  return parent.size() == 1 || parent.back() != '/';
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
  boost::filesystem::path base;
  try {
    if (!WorkingDirectory(base)) return;
  } catch (const std::exception&) {
    return;
  }
  // Search lists often hold many directories side by side; their common parent is resolved once.
  std::unordered_map<std::string, std::string> canonicalParents;
  std::string parent;
  std::string name;
  for (std::wstring& path : paths) {
    if (path.empty()) continue;
    try {
      std::string utf8Path = StdStringUtil::WcharToString(path);
      if (utf8Path.empty()) continue;
      if (SplitPlainLastElement(utf8Path, parent, name)) {
        auto known = canonicalParents.find(parent);
        if (known == canonicalParents.end()) {
          std::string resolvedParent;
          if (!ResolveExistingAbsolutePath(parent, resolvedParent)) resolvedParent.clear();
          known = canonicalParents.emplace(parent, std::move(resolvedParent)).first;
        }
        struct stat status {};
        const std::string& resolvedParent = known->second;
        if (!resolvedParent.empty() && lstat(utf8Path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
          std::string resolved = resolvedParent == "/" ? "/" + name : resolvedParent + "/" + name;
          if (resolved.size() < PATH_MAX) {
            path = StdStringUtil::CharToWString(resolved);
            continue;
          }
        }
      }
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
