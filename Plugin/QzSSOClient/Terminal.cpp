// /dev/tty, opened per message: a host may gain or lose its terminal while it runs.
#include "Terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include "WholeWrite.h"

namespace QzSSOClient {

bool TellTerminal(const std::string& text) {
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool written = QzSSOPluginCommon::WriteWhole(fd, text);
  close(fd);
  return written;
}

}  // namespace QzSSOClient
