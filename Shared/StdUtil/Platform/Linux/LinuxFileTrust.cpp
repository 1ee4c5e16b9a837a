// The file-trust query on Linux: the entries of the path are examined one by one without
// following links, and each link is followed by hand, so that every folder the lookup really
// passes through is judged, those of the path as given as well as those of each target.
#include "Shared/StdUtil/StdFileTrust.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Quenthal {
namespace StdUtil {
namespace StdFileTrust {

namespace {

// As many links as the kernel follows in one lookup before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// A folder the lookup has reached, and whether others may put entries directly into it.
struct Folder {
  std::string path;
  bool open = false;
};

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The names of a path without empty ones and ".", in order; ".." is kept for the walk to take.
std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool OwnedByUserOrRoot(const EntryStatus& status) { return status.owner == 0 || status.owner == geteuid(); }

std::string OwnerProblem(const EntryStatus& status) {
  return "is owned by uid " + std::to_string(status.owner) + ", neither this user nor root";
}

Verdict Refuse(std::string reason) { return Verdict{false, false, std::move(reason)}; }

Verdict Unreachable(std::string reason) { return Verdict{false, true, std::move(reason)}; }

// Whether the folder's own owner and mode let it be passed; open tells whether others may put
// entries directly into it (a sticky folder such as /tmp).
bool JudgeFolder(const std::string& path, const EntryStatus& status, bool& open, std::string& reason) {
  if (!OwnedByUserOrRoot(status)) {
    reason = "the folder " + path + " above it " + OwnerProblem(status);
    return false;
  }
  open = (status.mode & kWritableByOthers) != 0;
  if (open && (status.mode & S_ISVTX) == 0) {
    reason = "the folder " + path + " above it is writable by group or others";
    return false;
  }
  return true;
}

bool ReadLinkText(const std::string& path, std::string& target) {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
  target.assign(buffer.data(), static_cast<std::size_t>(length));
  return !target.empty();
}

}  // namespace

EntryStatus ExamineEntry(const std::string& entry) {
  struct stat status {};
  if (lstat(entry.c_str(), &status) != 0) return EntryStatus{errno, 0, 0};
  return EntryStatus{0, static_cast<unsigned int>(status.st_mode), static_cast<unsigned int>(status.st_uid)};
}

Verdict CheckFile(const std::string& path) { return CheckFile(path, &ExamineEntry); }

Verdict CheckFile(const std::string& path, EntryExaminer examine) {
  if (path.empty()) return Unreachable("it has no name");
  std::string absolute = path;
  if (path[0] != '/') {
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
      return Unreachable("the working directory cannot be found: " + ErrorText(errno));
    }
    absolute = std::string(buffer.data()) + "/" + path;
  }

  EntryStatus status = examine("/");
  if (status.error != 0) return Unreachable("the folder / above it cannot be examined: " + ErrorText(status.error));
  std::vector<Folder> folders{{"/", false}};
  std::string reason;
  if (!JudgeFolder("/", status, folders.back().open, reason)) return Refuse(reason);

  std::deque<std::string> pending;
  for (std::string& name : Names(absolute)) pending.push_back(std::move(name));
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      // Every folder on the way was judged when it was entered; the one above is one of them.
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const Folder parent = folders.back();
    const std::string entry = Join(parent.path, name);
    const bool last = pending.empty();
    status = examine(entry);
    if (status.error != 0) {
      return Unreachable((last ? std::string("it") : "the folder " + entry + " above it") +
                         " cannot be examined: " + ErrorText(status.error));
    }

    if (S_ISLNK(status.mode)) {
      // Another user's link in a sticky folder is theirs to point anywhere; the user's own there
      // is refused as well, as everything else directly in such a folder is.
      if (parent.open) {
        return Refuse("the symbolic link " + entry + " lies directly in " + parent.path +
                      ", a folder others may write");
      }
      if (!OwnedByUserOrRoot(status))
        return Refuse("the symbolic link " + entry + " on its way " + OwnerProblem(status));
      if (++links > kMaxLinks) return Unreachable("it has more than 40 symbolic links on its way");
      std::string target;
      if (!ReadLinkText(entry, target)) return Unreachable("the symbolic link " + entry + " on its way cannot be read");
      if (target[0] == '/') folders.resize(1);
      const std::vector<std::string> targetNames = Names(target);
      pending.insert(pending.begin(), targetNames.begin(), targetNames.end());
      continue;
    }

    if (last) {
      if (parent.open) return Refuse("it lies directly in " + parent.path + ", a folder others may write");
      if (!OwnedByUserOrRoot(status)) return Refuse("it " + OwnerProblem(status));
      if ((status.mode & kWritableByOthers) != 0 && !S_ISCHR(status.mode)) {
        return Refuse("it is writable by group or others");
      }
      return Verdict{true, false, std::string()};
    }
    if (!S_ISDIR(status.mode)) return Unreachable("the entry " + entry + " on its way is no folder");
    Folder folder{entry, false};
    if (!JudgeFolder(entry, status, folder.open, reason)) return Refuse(reason);
    folders.push_back(std::move(folder));
  }
  // The path ended in "..", in a link to a folder above, or named the root: it is the folder last
  // reached, which was judged as a folder on the way.
  if (folders.back().open) return Refuse("it is writable by group or others");
  return Verdict{true, false, std::string()};
}

}  // namespace StdFileTrust
}  // namespace StdUtil
}  // namespace Quenthal
