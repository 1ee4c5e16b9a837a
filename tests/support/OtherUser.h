// A second real local user, for the tests of what another user of the machine could do: files
// and folders are handed to it with chown, processes become it. It is created with useradd when
// missing (only root can do either), and never removed: other suites of the machine may be using
// it. A look-alike server that user runs on a Unix socket.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace qzsso_test {

constexpr const char* kOtherUserName = "qzsso-trust-other";

struct OtherUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user `name`, created by useradd (a system user without home or shell) when missing; nullopt
// when this process is not root or the user cannot be made (the caller skips then).
inline std::optional<OtherUser> EnsureOtherUser(const std::string& name = "qzsso-local-other") {
  if (geteuid() != 0) return std::nullopt;
  // Test processes run side by side: useradd refuses while another one holds the password file,
  // and the one that loses the race to create the user finds it made by the winner.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (const passwd* entry = getpwnam(name.c_str())) return OtherUser{name, entry->pw_uid, entry->pw_gid};
    const std::string command =
        "useradd --system --no-create-home --shell /usr/sbin/nologin " + name + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// The other user's uid; nullopt when this process is not root, or the user cannot be created.
inline std::optional<uid_t> OtherUserId() {
  const std::optional<OtherUser> other = EnsureOtherUser(kOtherUserName);
  return other ? std::optional<uid_t>(other->uid) : std::nullopt;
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

// In a forked child: becomes the user for good. False when any step fails.
inline bool BecomeUser(const OtherUser& user) {
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 && getuid() == user.uid;
}

// A server the other user runs at socketPath: it accepts every connection, answers nothing and
// keeps every byte it is sent. The socket is bound before the process becomes the other user, so
// that it can stand in any folder, and listened on after, so that the kernel gives the other user
// as its peer. Between fork and exit the child makes only system calls and uses a fixed buffer.
class ForeignListener {
 public:
  ForeignListener(const OtherUser& user, const std::string& socketPath) {
    int ready[2];
    int stop[2];
    int heard[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0 || pipe2(heard, O_CLOEXEC) != 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    mPid = fork();
    if (mPid == 0) {
      close(ready[0]);
      close(stop[1]);
      close(heard[0]);
      const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      unlink(address.sun_path);
      if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          chmod(address.sun_path, 0666) != 0 || !BecomeUser(user) || listen(listener, 64) != 0) {
        _exit(1);
      }
      (void)!write(ready[1], "L", 1);
      static char received[65536];
      std::size_t count = 0;
      pollfd watched[66] = {{stop[0], POLLIN, 0}, {listener, POLLIN, 0}};
      nfds_t watchedCount = 2;
      // Bounded: the test stops it, or it ends by itself after a minute.
      for (int round = 0; round < 600; ++round) {
        if (poll(watched, watchedCount, 100) <= 0) continue;
        if (watched[0].revents != 0) break;
        if ((watched[1].revents & POLLIN) != 0 && watchedCount < 66) {
          const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (client >= 0) watched[watchedCount++] = {client, POLLIN, 0};
        }
        for (nfds_t index = 2; index < watchedCount; ++index) {
          if (watched[index].revents == 0 || watched[index].fd < 0) continue;
          const ssize_t got = read(watched[index].fd, received + count, sizeof received - count);
          if (got > 0) {
            count += static_cast<std::size_t>(got);
          } else {
            close(watched[index].fd);
            watched[index].fd = -1;
          }
        }
      }
      (void)!write(heard[1], received, count);
      _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    close(heard[1]);
    mStop = stop[1];
    mHeard = heard[0];
    char signal = 0;
    pollfd waiting{ready[0], POLLIN, 0};
    mListening = poll(&waiting, 1, 10000) > 0 && read(ready[0], &signal, 1) == 1 && signal == 'L';
    close(ready[0]);
  }
  ~ForeignListener() { Stop(); }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  bool Listening() const { return mListening; }

  // Ends the listener; everything any client sent it, in the order it came.
  const std::string& Stop() {
    if (mStop >= 0) {
      close(mStop);
      mStop = -1;
    }
    char chunk[4096];
    pollfd waiting{mHeard, POLLIN, 0};
    while (mHeard >= 0 && poll(&waiting, 1, 10000) > 0) {
      const ssize_t count = read(mHeard, chunk, sizeof chunk);
      if (count <= 0) break;
      mHeardText.append(chunk, static_cast<std::size_t>(count));
    }
    if (mHeard >= 0) close(mHeard);
    mHeard = -1;
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
      mPid = -1;
    }
    return mHeardText;
  }

 private:
  pid_t mPid = -1;
  int mStop = -1;
  int mHeard = -1;
  bool mListening = false;
  std::string mHeardText;
};

}  // namespace qzsso_test
