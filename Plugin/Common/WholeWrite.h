// A whole text to a file descriptor: write() may take part of it, or be interrupted.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

namespace QzSSOPluginCommon {

// Writes all of text; false when the descriptor fails or takes nothing before the end.
inline bool WriteWhole(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace QzSSOPluginCommon
