// A second real local user, for the tests of what another user of the machine could do: files
// and folders are handed to it with chown. It is created with useradd when missing (only root
// can do either), and never removed: other suites of the machine may be using it.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace qzsso_test {

constexpr const char* kOtherUserName = "qzsso-trust-other";

// The other user's uid; nullopt when this process is not root, or the user cannot be created.
inline std::optional<uid_t> OtherUserId() {
  if (geteuid() != 0) return std::nullopt;
  // Test processes run side by side: useradd refuses while another one holds the password file,
  // and the one that loses the race to create the user finds it made by the winner.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (const passwd* entry = getpwnam(kOtherUserName)) return entry->pw_uid;
    const std::string command = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                                kOtherUserName + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// Makes the entry at path (a link itself, not its target) the other user's; throws when that fails.
inline void GiveToOtherUser(const std::string& path) {
  const std::optional<uid_t> other = OtherUserId();
  if (!other || lchown(path.c_str(), *other, static_cast<gid_t>(-1)) != 0) {
    throw std::runtime_error("cannot give " + path + " to " + kOtherUserName);
  }
}

inline void SetMode(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot change the mode of " + path);
}

// "owned by uid N, neither this user nor root", as a refusal names the other user.
inline std::string OwnedByOtherUser() {
  const std::optional<uid_t> other = OtherUserId();
  return "owned by uid " + (other ? std::to_string(*other) : std::string("?")) + ", neither this user nor root";
}

}  // namespace qzsso_test
