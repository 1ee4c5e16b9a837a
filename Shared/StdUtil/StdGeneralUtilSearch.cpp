// Finding files along a list of directories, existence tests and the case-insensitive list sort.
#include "Shared/StdUtil/StdGeneralUtil.h"

#include <cwchar>

#include <algorithm>
#include <cerrno>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

// Whether anything exists at the UTF-8 path, symbolic links followed. Absence (of the entry or
// of a directory on the way) is an answer; every other failure is the caller's to see.
bool ExistsOrThrow(const std::string& candidatePath) {
  boost::system::error_code error;
  const boost::filesystem::file_status status = boost::filesystem::status(candidatePath, error);
  if (error) {
    if (error.value() == ENOENT || error.value() == ENOTDIR) return false;
    throw boost::filesystem::filesystem_error("boost::filesystem::status", candidatePath, error);
  }
  return status.type() != boost::filesystem::file_not_found && status.type() != boost::filesystem::status_error;
}

std::string JoinUtf8(const std::string& directory, const std::string& fileName) {
  if (directory.empty() || directory.back() == '/' || (!fileName.empty() && fileName.front() == '/')) {
    return directory + fileName;
  }
  return directory + "/" + fileName;
}

}  // namespace

bool SearchFile(const std::wstring& fileName, const std::vector<std::wstring>& directories, std::wstring& found) {
  found.clear();
  const std::string fileNameUtf8 = StdStringUtil::WcharToString(fileName);
  // A text that no conversion can encode comes out empty and names nothing: left in, it would
  // make the directory itself, or the working directory, the found entry.
  if (fileNameUtf8.empty() && !fileName.empty()) return false;
  for (const std::wstring& directory : directories) {
    const std::string directoryUtf8 = StdStringUtil::WcharToString(directory);
    if (directoryUtf8.empty() && !directory.empty()) continue;
    // Taken as written: an empty directory leaves the bare name for the working directory to
    // resolve, and "." or ".." stay in the path.
    const std::string candidatePath = JoinUtf8(directoryUtf8, fileNameUtf8);
    if (ExistsOrThrow(candidatePath)) {
      found = StdStringUtil::CharToWString(candidatePath);
      return true;
    }
  }
  return false;
}

bool PathExists(const std::wstring& path) { return ExistsOrThrow(StdStringUtil::WcharToString(path)); }

void Sort(std::vector<std::wstring>& list) {
  std::sort(list.begin(), list.end(), [](const std::wstring& left, const std::wstring& right) {
    return wcscasecmp(left.c_str(), right.c_str()) < 0;
  });
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
