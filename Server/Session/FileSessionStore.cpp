// Reading and writing the session file with POSIX calls, so that mode and ownership are under control.
#include "Server/Session/FileSessionStore.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Protocol/PrivateFolder.h"

namespace QzSSO::Server {
namespace {

constexpr off_t kMaxStoreBytes = 4 * 1024 * 1024;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

bool WriteAll(int fd, const std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

std::string ModeText(mode_t mode) {
  return std::to_string((mode >> 6) & 7) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
}

}  // namespace

FileSessionStore::FileSessionStore(std::string directory, std::string fileName)
    : mDirectory(std::move(directory)), mPath(mDirectory.empty() ? std::string() : mDirectory + "/" + fileName) {}

void FileSessionStore::SetAside(const std::string& reason, std::string& message) const {
  const std::string asidePath = mPath + ".rejected";
  if (::rename(mPath.c_str(), asidePath.c_str()) == 0) {
    message = "The session file " + mPath + " is not trusted (" + reason + "); it was moved to " + asidePath + ".";
  } else {
    message = "The session file " + mPath + " is not trusted (" + reason +
              ") and could not be moved aside: " + std::strerror(errno) + ".";
  }
}

bool FileSessionStore::Load(std::optional<SessionRecord>& record, std::string& message) const {
  record.reset();
  if (mPath.empty()) {
    return true;
  }
  Descriptor file;
  file.fd = ::open(mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file.fd < 0) {
    if (errno == ENOENT) {
      return true;
    }
    SetAside(errno == ELOOP ? std::string("it is a symbolic link")
                            : std::string("cannot be opened: ") + std::strerror(errno),
             message);
    return true;
  }
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    SetAside("it is not a regular file", message);
    return true;
  }
  if (status.st_uid != ::geteuid()) {
    SetAside("it belongs to uid " + std::to_string(status.st_uid), message);
    return true;
  }
  if ((status.st_mode & 077) != 0) {
    SetAside("its mode is " + ModeText(status.st_mode & 0777) + ", not 0600", message);
    return true;
  }
  if (status.st_size > kMaxStoreBytes) {
    SetAside("it is too large", message);
    return true;
  }
  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t read = 0;
  while (read < content.size()) {
    const ssize_t count = ::read(file.fd, content.data() + read, content.size() - read);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    read += static_cast<std::size_t>(count);
  }
  content.resize(read);

  record = SessionFromText(content);
  if (!record) {
    SetAside("it does not hold a session", message);
  }
  return true;
}

bool FileSessionStore::Save(const SessionRecord& record, std::chrono::milliseconds /*promptLimit*/,
                            std::string& error) const {
  if (mPath.empty()) {
    return true;
  }
  if (!Protocol::EnsurePrivateFolderWithParents(mDirectory, error)) {
    return false;
  }
  static std::atomic<unsigned> counter{0};
  const std::string temporaryPath = mPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  const std::string content = SessionToText(record) + "\n";
  {
    Descriptor file;
    file.fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file.fd < 0) {
      error = "Cannot create " + temporaryPath + ": " + std::strerror(errno);
      return false;
    }
    if (!WriteAll(file.fd, content) || ::fsync(file.fd) != 0) {
      error = "Cannot write " + temporaryPath + ": " + std::strerror(errno);
      ::unlink(temporaryPath.c_str());
      return false;
    }
  }
  if (::rename(temporaryPath.c_str(), mPath.c_str()) != 0) {
    error = "Cannot replace " + mPath + ": " + std::strerror(errno);
    ::unlink(temporaryPath.c_str());
    return false;
  }
  Descriptor directory;
  directory.fd = ::open(mDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory.fd >= 0) {
    ::fsync(directory.fd);
  }
  return true;
}

bool FileSessionStore::Remove(std::string& error) const {
  if (mPath.empty()) {
    return true;
  }
  if (::unlink(mPath.c_str()) != 0 && errno != ENOENT) {
    error = "Cannot remove " + mPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FileSessionStore::Reachable(std::string& why) const {
  if (mPath.empty()) {
    why = "there is no folder for the session file (neither XDG_STATE_HOME nor HOME is set)";
    return false;
  }
  return true;
}

}  // namespace QzSSO::Server
