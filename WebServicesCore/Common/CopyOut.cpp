// The three ways a text leaves the library through a caller's buffer.
#include "WebServicesCore/Common/CopyOut.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace Quenthal {
namespace WebServices {

namespace {

// Lengths beyond what an int can hold are reported as INT_MAX; no caller buffer is that large.
int LengthAsInt(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// Fills the whole buffer from the text, NUL-padded and NUL-terminated; size is at least 1.
int FillTerminated(const std::wstring& text, wchar_t* buffer, int size) {
  const std::size_t capacity = static_cast<std::size_t>(size);
  const std::size_t copied = std::min(text.size(), capacity);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(copied), buffer);
  std::fill(buffer + copied, buffer + capacity, L'\0');
  buffer[capacity - 1] = L'\0';
  return LengthAsInt(static_cast<std::size_t>(std::find(buffer, buffer + capacity, L'\0') - buffer));
}

}  // namespace

int CopyOutTruncating(const std::wstring& text, wchar_t* buffer, int size) {
  if (buffer != nullptr && size < 1) {
    return 0;
  }
  if (buffer == nullptr) {
    return LengthAsInt(text.size());
  }
  return FillTerminated(text, buffer, size);
}

int CopyOutAllOrNothing(const std::wstring& text, wchar_t* buffer, int size) {
  if (buffer == nullptr) {
    return LengthAsInt(text.size());
  }
  if (size < 1 || text.size() >= static_cast<std::size_t>(size)) {
    if (size >= 1) {
      buffer[0] = L'\0';
    }
    return 0;
  }
  return FillTerminated(text, buffer, size);
}

int CopyOutBytes(const std::vector<char>& bytes, char* buffer, int size) {
  if (buffer == nullptr) {
    return LengthAsInt(bytes.size());
  }
  if (size <= 0) {
    return 0;
  }
  buffer[0] = '\0';
  if (bytes.empty()) {
    return 0;
  }
  const std::size_t capacity = static_cast<std::size_t>(size);
  const std::size_t copied = std::min(bytes.size(), capacity);
  std::memcpy(buffer, bytes.data(), copied);
  if (copied < capacity) {
    buffer[copied] = '\0';
  }
  return static_cast<int>(copied);
}

}  // namespace WebServices
}  // namespace Quenthal
