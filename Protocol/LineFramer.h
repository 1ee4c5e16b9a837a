// Splits a byte stream into protocol lines and enforces the line length limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Protocol/ProtocolLimits.h"

namespace QzSSO::Protocol {

class LineFramer {
 public:
  explicit LineFramer(std::size_t maxLineBytes = kMaxLineBytes) : mMaxLineBytes(maxLineBytes) {}

  // Appends received bytes. Returns false once the line being collected has grown past the
  // limit; the framer then stays overflowed and yields no further lines, since the rest of the
  // stream can no longer be split reliably.
  bool Append(std::string_view bytes);

  // The next complete line without its '\n' (a trailing '\r' is kept: JSON treats it as space).
  std::optional<std::string> NextLine();

  bool Overflowed() const { return mOverflowed; }
  // Bytes received but not yet part of a complete line.
  std::size_t PendingBytes() const { return mBuffer.size() - mConsumed; }

 private:
  std::size_t mMaxLineBytes;
  std::string mBuffer;
  std::size_t mConsumed = 0;   // bytes of mBuffer already handed out as lines
  std::size_t mTailStart = 0;  // start of the line not yet ended by a '\n'
  bool mOverflowed = false;
};

// One message as it goes on the wire: the text and its '\n'.
std::string FrameLine(std::string_view jsonText);

}  // namespace QzSSO::Protocol
