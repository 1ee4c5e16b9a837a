// The log every program of the test user writes to, read the way a test can rely on: other tests
// write to it at the same time, and a full log is moved aside to "<log>.1" and begun anew, so a
// test reads what was logged since a mark it took, across such a move.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qzsso_test {

// Under the home directory the password database names, as the library finds it.
inline std::string UserLogFile() {
  const passwd* user = getpwuid(getuid());
  return std::string(user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "") +
         "/.local/share/Quenthal/Web Services/Log/WebServices.log";
}

namespace detail {

struct LogRead {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::string text;
};

// The file's identity and its text from `offset` on, taken from one open descriptor so that
// both belong to the same file even while it is being moved aside.
inline LogRead ReadLogFrom(const std::string& path, off_t offset, bool wantText) {
  LogRead read;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return read;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    read.found = true;
    read.device = info.st_dev;
    read.inode = info.st_ino;
    read.size = info.st_size;
    char chunk[8192];
    ssize_t count = 0;
    while (wantText && (count = ::pread(fd, chunk, sizeof chunk, offset)) > 0) {
      read.text.append(chunk, static_cast<std::size_t>(count));
      offset += count;
    }
  }
  ::close(fd);
  return read;
}

}  // namespace detail

// A place in the user's log.
class UserLogMark {
 public:
  UserLogMark() {
    const detail::LogRead now = detail::ReadLogFrom(UserLogFile(), 0, false);
    mFound = now.found;
    mDevice = now.device;
    mInode = now.inode;
    mSize = now.size;
  }

  // What was logged after the mark. When the log was moved aside since, the rest of the moved
  // file comes first and the whole new one follows.
  std::string Since() const {
    const std::string file = UserLogFile();
    if (!mFound) return detail::ReadLogFrom(file, 0, true).text;
    const detail::LogRead current = detail::ReadLogFrom(file, mSize, true);
    if (current.found && current.device == mDevice && current.inode == mInode) return current.text;
    const detail::LogRead moved = detail::ReadLogFrom(file + ".1", mSize, true);
    const std::string whole = detail::ReadLogFrom(file, 0, true).text;
    if (moved.found && moved.device == mDevice && moved.inode == mInode) return moved.text + whole;
    // Moved aside more than once since the mark: what is left is all that can be read.
    return detail::ReadLogFrom(file + ".1", 0, true).text + whole;
  }

 private:
  bool mFound = false;
  dev_t mDevice = 0;
  ino_t mInode = 0;
  off_t mSize = 0;
};

}  // namespace qzsso_test
