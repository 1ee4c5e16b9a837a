// The socket folder's choice, its record for long paths, and the plug-in's trust in the server.
#include "Protocol/SocketFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Protocol/PeerCredentials.h"
#include "Protocol/PrivateFolder.h"

namespace QzSSO::Protocol {

namespace {

constexpr std::size_t kRecordLimit = 4096;

bool FitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

std::string RecordPath(const SocketFolderPlace& place, const std::string& serverName) {
  return place.stateDirectory + "/" + serverName + ".folder";
}

// The folder a record names, when the record is a regular file of this user that nobody else
// may write and holds one absolute path; "" otherwise.
std::string ReadRecord(const std::string& recordPath, uid_t uid) {
  const int fd = ::open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string();
  struct stat status {};
  std::string content;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == uid && (status.st_mode & 022) == 0) {
    char chunk[512];
    ssize_t count = 0;
    while (content.size() <= kRecordLimit && (count = ::read(fd, chunk, sizeof chunk)) > 0) {
      content.append(chunk, static_cast<std::size_t>(count));
    }
  }
  ::close(fd);
  if (!content.empty() && content.back() == '\n') content.pop_back();
  if (content.empty() || content.size() > kRecordLimit || content[0] != '/' ||
      content.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
    return std::string();
  }
  return content;
}

// Replaces the record at once, so that a reader sees the old name or the new one.
bool WriteRecord(const std::string& recordPath, const std::string& folder, std::string& error) {
  const std::string fresh = recordPath + ".new";
  ::unlink(fresh.c_str());
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "Cannot record the socket folder in " + recordPath + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = folder + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(fresh.c_str(), recordPath.c_str()) != 0) {
    error = "Cannot record the socket folder in " + recordPath + ": " + std::strerror(errno);
    ::unlink(fresh.c_str());
    return false;
  }
  return true;
}

// The recorded folder when it still passes the checks; else (server only) a fresh one.
std::string RecordedFolder(const SocketFolderPlace& place, const std::string& serverName, FolderRole role,
                           std::string& error) {
  const std::string recordPath = RecordPath(place, serverName);
  const std::string recorded = ReadRecord(recordPath, place.uid);
  std::string ignored;
  if (role == FolderRole::kClient || (!recorded.empty() && CheckPrivateFolder(recorded, place.uid, ignored))) {
    if (recorded.empty()) error = "No usable record of the socket folder in " + recordPath + ".";
    return recorded;
  }
  std::string pattern = "/tmp/qzsso-" + std::to_string(place.uid) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    error = "Cannot create a socket folder like " + pattern + ": " + std::strerror(errno);
    return std::string();
  }
  const std::string folder(name.data());
  if (!FitsSocketAddress(SocketPathIn(folder, serverName))) {
    ::rmdir(folder.c_str());
    error = "The socket path for the server name " + serverName + " is too long for a Unix socket.";
    return std::string();
  }
  if (!CheckPrivateFolder(folder, place.uid, error) || !WriteRecord(recordPath, folder, error)) {
    ::rmdir(folder.c_str());
    return std::string();
  }
  return folder;
}

}  // namespace

bool IsValidServerName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

std::string StateDirectoryFor(const char* xdgStateHome, const char* home) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return std::string(xdgStateHome) + "/qzsso";
  }
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/state/qzsso";
  }
  return std::string();
}

SocketFolderPlace ThisProcessPlace() {
  SocketFolderPlace place;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  place.xdgRuntimeDir = runtime != nullptr ? runtime : "";
  place.stateDirectory = StateDirectoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  place.uid = ::geteuid();
  return place;
}

std::string ChooseSocketFolder(const SocketFolderPlace& place, const std::string& serverName, FolderRole role,
                               std::string& error) {
  // Kept as it always was: a user manager's socket units name this folder too.
  if (!place.xdgRuntimeDir.empty() && place.xdgRuntimeDir[0] == '/') {
    const std::string folder = place.xdgRuntimeDir + "/qzsso";
    if (role == FolderRole::kServer && !EnsurePrivateFolder(folder, error)) return std::string();
    return folder;
  }
  std::string ignored;
  const std::string userRuntime = place.runUserRoot + "/" + std::to_string(place.uid);
  if (CheckPrivateFolder(userRuntime, place.uid, ignored)) {
    const std::string folder = userRuntime + "/qzsso";
    if (!FitsSocketAddress(SocketPathIn(folder, serverName)) && !place.stateDirectory.empty()) {
      return RecordedFolder(place, serverName, role, error);
    }
    if (role == FolderRole::kServer && !EnsurePrivateFolder(folder, error)) return std::string();
    return folder;
  }
  if (place.stateDirectory.empty()) {
    error = "No folder for the server's socket: XDG_RUNTIME_DIR is not set, " + userRuntime +
            " is not this user's, and neither XDG_STATE_HOME nor HOME names a state directory.";
    return std::string();
  }
  if (role == FolderRole::kServer && !EnsurePrivateFolderWithParents(place.stateDirectory, error)) {
    return std::string();
  }
  // A missing state directory only means that the server has not run yet.
  bool missing = false;
  if (role == FolderRole::kClient && !CheckPrivateFolder(place.stateDirectory, place.uid, error, &missing) &&
      !missing) {
    return std::string();
  }
  const std::string folder = place.stateDirectory + "/run";
  if (!FitsSocketAddress(SocketPathIn(folder, serverName))) {
    return RecordedFolder(place, serverName, role, error);
  }
  if (role == FolderRole::kServer && !EnsurePrivateFolder(folder, error)) return std::string();
  return folder;
}

std::string SocketPathIn(const std::string& folder, const std::string& serverName) {
  return folder + "/" + serverName + ".sock";
}

std::string LockPathIn(const std::string& folder, const std::string& serverName) {
  return folder + "/" + serverName + ".lock";
}

bool TrustConnectedServer(int socketDescriptor, const std::string& socketPath, std::string& error,
                          PeerIdentity* peerIdentity) {
  const std::string::size_type slash = socketPath.rfind('/');
  const std::string folder = slash == std::string::npos || slash == 0 ? std::string("/") : socketPath.substr(0, slash);
  const uid_t uid = ::geteuid();
  std::string folderError;
  if (!CheckPrivateFolder(folder, uid, folderError)) {
    error = "Not talking to the server at " + socketPath + ": its folder fails the check. " + folderError;
    return false;
  }
  const std::optional<PeerIdentity> peer = ReadPeerCredentials(socketDescriptor);
  if (!peer) {
    error = "Not talking to the server at " + socketPath + ": its peer credentials cannot be read.";
    return false;
  }
  if (peer->uid != uid) {
    error = "Not talking to the server at " + socketPath + ": it runs as another user (uid " +
            std::to_string(peer->uid) + ", pid " + std::to_string(peer->pid) + ").";
    return false;
  }
  if (peerIdentity != nullptr) *peerIdentity = *peer;
  return true;
}

}  // namespace QzSSO::Protocol
