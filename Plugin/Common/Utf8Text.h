// UTF-8 for the plug-ins, the sample plug-in and the tools: they use only what a host or plug-in
// can use, and the library keeps its own conversions to itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QzSSOUtf8Text {

// A character that is not a Unicode scalar value is written as U+FFFD.
inline std::string ToUtf8(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t character : text) {
    auto code = static_cast<std::uint32_t>(character);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      bytes += static_cast<char>(0xC0 | (code >> 6));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | (code >> 12));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (code >> 18));
      bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

// A malformed or cut-off sequence gives the empty text.
inline std::wstring FromUtf8(const std::string& text) {
  std::wstring result;
  for (std::size_t index = 0; index < text.size();) {
    const auto lead = static_cast<unsigned char>(text[index]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || index + length > text.size()) return std::wstring();
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t part = 1; part < length; ++part) {
      const auto next = static_cast<unsigned char>(text[index + part]);
      if ((next & 0xC0) != 0x80) return std::wstring();
      code = (code << 6) | (next & 0x3F);
    }
    result += static_cast<wchar_t>(code);
    index += length;
  }
  return result;
}

}  // namespace QzSSOUtf8Text
