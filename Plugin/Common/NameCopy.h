// The copy-out of a narrow name into a host's buffer.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace QzSSOPluginCommon {

// The truncating copy: a null buffer or a capacity below 1 gives the length; otherwise a
// terminated, possibly cut copy and the characters stored.
inline int CopyName(const std::string& name, char* buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return static_cast<int>(name.size());
  const std::size_t stored = std::min(name.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(buffer, name.data(), stored);
  buffer[stored] = '\0';
  return static_cast<int>(stored);
}

}  // namespace QzSSOPluginCommon
