// The user's settings file of the plug-in, read only when it is trustworthy and written atomically.
#include "UserSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <json/writer.h>

#include "PluginLog.h"
#include "Protocol/Messages.h"
#include "Shared/StdUtil/StdFileTrust.h"

namespace QzSSOClient {

namespace {

constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Creates the folder and the one above it where missing; the folder of our own is private.
bool EnsureFolder(const std::string& folder) {
  const std::string parent = Folder(folder);
  if (!parent.empty() && ::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 022) == 0;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::string UserSettingsPath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return std::string(configHome) + "/qzsso/client.json";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/qzsso/client.json";
  return std::string();
}

Json::Value LoadUserSettings() {
  const std::string path = UserSettingsPath();
  Json::Value settings(Json::objectValue);
  if (path.empty()) return settings;
  const Quenthal::StdUtil::StdFileTrust::Verdict trust = Quenthal::StdUtil::StdFileTrust::CheckFile(path);
  if (!trust.trusted) {
    if (!trust.absent) {
      LogWarning(Quenthal::StdUtil::StdFileTrust::RefusalMessage(path, trust.reason));
    }
    return settings;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    LogWarning("The settings file " + path + " cannot be opened; it is not used.");
    return settings;
  }
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxSettingsBytes) {
    LogWarning("The settings file " + path + " is not a regular file, or larger than 1 MiB; it is not used.");
    ::close(fd);
    return settings;
  }
  std::vector<char> chunk(4096);
  for (;;) {
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || text.size() + static_cast<std::size_t>(count) > kMaxSettingsBytes) break;
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  const std::optional<Json::Value> parsed = QzSSO::Protocol::ParseObjectLine(text);
  if (!parsed) {
    LogWarning("The settings file " + path + " does not hold a JSON object; it is not used.");
    return settings;
  }
  return *parsed;
}

bool SaveUserSettings(const Json::Value& settings) {
  const std::string path = UserSettingsPath();
  if (path.empty()) {
    LogWarning("The settings cannot be saved: neither XDG_CONFIG_HOME nor HOME names a folder.");
    return false;
  }
  if (!EnsureFolder(Folder(path))) {
    LogWarning("The settings cannot be saved: the folder " + Folder(path) + " is not a private folder of this user.");
    return false;
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, settings) + "\n";
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(&temporary[0]);  // 0600
  if (fd < 0) {
    LogWarning("The settings cannot be saved: " + std::string(std::strerror(errno)));
    return false;
  }
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    LogWarning("The settings file " + path + " cannot be written: " + std::string(std::strerror(errno)));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace QzSSOClient
