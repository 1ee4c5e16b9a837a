// Texts out to the host: the copy-out rules of the library's buffers, new[] copies, UTF-8.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "Utf8Text.h"

namespace QzSSOClient {

using QzSSOUtf8Text::FromUtf8;
using QzSSOUtf8Text::ToUtf8;

// The truncating copy: a null buffer or a capacity below 1 stores nothing and gives the length;
// otherwise a terminated, possibly cut copy and the characters stored.
inline int CopyToBuffer(const std::wstring& text, wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return buffer == nullptr ? static_cast<int>(text.size()) : 0;
  const std::size_t stored = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stored), buffer);
  buffer[stored] = L'\0';
  return static_cast<int>(stored);
}

// All or nothing, for tokens and addresses, which are worthless cut: a null buffer gives the
// length; a text that does not fit with its terminator leaves an empty text and gives 0.
inline int CopyWhole(const std::wstring& text, wchar_t* buffer, int capacity) {
  if (buffer == nullptr) return static_cast<int>(text.size());
  if (capacity < 1) return 0;
  if (text.size() >= static_cast<std::size_t>(capacity)) {
    buffer[0] = L'\0';
    return 0;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = L'\0';
  return static_cast<int>(text.size());
}

// Copies allocated with new[]; the receiver releases them with delete[].
inline char* NewCopy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}
inline wchar_t* NewCopy(const std::wstring& text) {
  wchar_t* copy = new wchar_t[text.size() + 1];
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

inline std::string Narrow(const wchar_t* text) { return text != nullptr ? ToUtf8(text) : std::string(); }

}  // namespace QzSSOClient
