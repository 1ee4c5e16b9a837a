// The system calls under the Linux platform layer: /proc, the loader's object list, the
// password database and plain directory and file reads.
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "Shared/StdUtil/StdLookupMemo.h"

namespace Quenthal {
namespace StdUtil {
namespace LinuxSystem {

namespace {

// readlink with a buffer that grows until the whole text fits.
std::string ReadLinkText(const char* path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink(path, buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), buffer.data() + length);
    buffer.resize(buffer.size() * 2);
  }
}

// The address of the vDSO's program headers, as dl_iterate_phdr reports them for the vDSO;
// 0 when the kernel maps no vDSO. Comparing these is exact, whatever name the loader gives it.
ElfW(Addr) VdsoProgramHeaders() {
  const unsigned long vdsoBase = getauxval(AT_SYSINFO_EHDR);
  if (vdsoBase == 0) return 0;
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(vdsoBase);
  return static_cast<ElfW(Addr)>(vdsoBase) + header->e_phoff;
}

struct ObjectWalk {
  ElfW(Addr) vdsoProgramHeaders = 0;
  bool sawMainProgram = false;
  std::vector<std::string> paths;
};

int CollectObject(struct dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* walk = static_cast<ObjectWalk*>(data);
  // The loader always reports the main program first.
  if (!walk->sawMainProgram) {
    walk->sawMainProgram = true;
    return 0;
  }
  if (reinterpret_cast<ElfW(Addr)>(info->dlpi_phdr) == walk->vdsoProgramHeaders) return 0;
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  walk->paths.emplace_back(info->dlpi_name);
  return 0;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int descriptor) : mDescriptor(descriptor) {}
  ~ScopedDescriptor() {
    if (mDescriptor >= 0) close(mDescriptor);
  }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  int Get() const { return mDescriptor; }

 private:
  int mDescriptor;
};

std::optional<std::string> CallRealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> result(realpath(path.c_str(), nullptr), &free);
  if (!result) return std::nullopt;
  return std::string(result.get());
}

// Where the last element of an absolute path is a plain name (no ".", "..", nor an empty
// element before it or after it), the path's canonical form is its parent's followed by that
// name, as long as the name exists and is no symbolic link; and where the parent has none, the
// path has none either.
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

// realpath(3) within a lookup memo scope: the folders that the lookup's paths share are resolved
// once, and each path below a resolved folder costs one lstat of its last element instead of one
// readlink per element. Outside a scope, realpath itself.
std::optional<std::string> RealPathInScope(const std::string& path) {
  StdLookupMemo::Answers* answers = StdLookupMemo::ActiveAnswers();
  if (answers == nullptr) return CallRealPath(path);
  const auto known = answers->realPaths.find(path);
  if (known != answers->realPaths.end()) return known->second;
  std::optional<std::string> answer;
  std::string parent;
  std::string name;
  if (SplitPlainLastElement(path, parent, name)) {
    const std::optional<std::string> resolvedParent = RealPathInScope(parent);
    if (!resolvedParent) return answers->realPaths.emplace(path, std::nullopt).first->second;
    std::string joined = *resolvedParent == "/" ? "/" + name : *resolvedParent + "/" + name;
    const StdFileTrust::EntryStatus status = StdLookupMemo::ExamineEntry(joined);
    if (status.error == 0 && !S_ISLNK(status.mode) && joined.size() < PATH_MAX) answer = std::move(joined);
  }
  if (!answer) answer = CallRealPath(path);
  return answers->realPaths.emplace(path, std::move(answer)).first->second;
}

// stat(2) of the path, once per path and lookup memo scope.
StdFileTrust::EntryStatus FollowedStatus(const std::string& path) {
  return StdLookupMemo::Remember(&StdLookupMemo::Answers::followedStatuses, path, [&path] {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return StdFileTrust::EntryStatus{errno, 0, 0};
    return StdFileTrust::EntryStatus{0, static_cast<unsigned int>(status.st_mode),
                                     static_cast<unsigned int>(status.st_uid)};
  });
}

}  // namespace

std::string ReadExecutablePath() {
  return StdLookupMemo::Remember(&StdLookupMemo::Answers::executablePath,
                                 [] { return ReadLinkText("/proc/self/exe"); });
}

bool RealPath(const std::string& path, std::string& resolved) {
  const std::optional<std::string> answer = RealPathInScope(path);
  if (!answer) return false;
  resolved = *answer;
  return true;
}

std::vector<std::string> LoadedSharedObjectPaths() {
  ObjectWalk walk;
  walk.vdsoProgramHeaders = VdsoProgramHeaders();
  dl_iterate_phdr(CollectObject, &walk);
  return walk.paths;
}

std::string CurrentUserHomeDirectory() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  constexpr std::size_t kMaxBuffer = 1 << 20;
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::string();
    return std::string(found->pw_dir);
  }
}

EntryKind KindOfEntry(const std::string& path) {
  if (path.empty()) return EntryKind::kMissing;
  const StdFileTrust::EntryStatus status = FollowedStatus(path);
  if (status.error != 0) return EntryKind::kMissing;
  return S_ISDIR(status.mode) ? EntryKind::kDirectory : EntryKind::kOther;
}

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const StdFileTrust::EntryStatus status = FollowedStatus(path);
  return status.error == 0 && S_ISREG(status.mode);
}

std::string ReadSymbolicLink(const std::string& path) { return ReadLinkText(path.c_str()); }

std::vector<std::string> ListDirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirectoryCloser> directory(opendir(path.c_str()));
  if (!directory) return names;
  while (const struct dirent* entry = readdir(directory.get())) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& contents) {
  contents.clear();
  // Opening a FIFO for reading waits for a writer, and opening a device can act on it; without
  // O_NONBLOCK neither open returns before fstat could refuse what is opened. Blocking reads are
  // wanted again once the descriptor is known to be a regular file.
  const ScopedDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.Get() < 0) return false;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(file.Get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      contents.clear();
      return false;
    }
    if (count == 0) return true;
    contents.append(chunk, static_cast<std::size_t>(count));
    // The file may have grown since fstat.
    if (contents.size() > maxBytes) {
      contents.clear();
      return false;
    }
  }
}

}  // namespace LinuxSystem
}  // namespace StdUtil
}  // namespace Quenthal
