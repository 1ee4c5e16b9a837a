// /dev/tty, opened per message: a host may gain or lose its terminal while it runs.
#include "Terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace QzSSOClient {

bool TellTerminal(const std::string& text) {
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  close(fd);
  return written == text.size();
}

}  // namespace QzSSOClient
