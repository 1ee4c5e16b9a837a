// Line splitting for the local protocol.
#include "Protocol/LineFramer.h"

namespace QzSSO::Protocol {

bool LineFramer::Append(std::string_view bytes) {
  if (mOverflowed) {
    return false;
  }
  // Drop what was handed out before growing, so the buffer holds little more than one line.
  if (mConsumed > 0) {
    mBuffer.erase(0, mConsumed);
    mTailStart -= mConsumed;
    mConsumed = 0;
  }
  const std::size_t scanFrom = mBuffer.size();
  mBuffer.append(bytes.data(), bytes.size());
  // Only the new bytes are scanned, so a long line arriving in small reads costs linear time.
  for (std::size_t newline = mBuffer.find('\n', scanFrom); newline != std::string::npos;
       newline = mBuffer.find('\n', newline + 1)) {
    if (newline - mTailStart > mMaxLineBytes) {
      mOverflowed = true;
      return false;
    }
    mTailStart = newline + 1;
  }
  if (mBuffer.size() - mTailStart > mMaxLineBytes) {
    mOverflowed = true;
    return false;
  }
  return true;
}

std::optional<std::string> LineFramer::NextLine() {
  if (mOverflowed || mConsumed >= mTailStart) {
    return std::nullopt;
  }
  // A '\n' lies before mTailStart, so this search ends inside the completed lines.
  const std::size_t newline = mBuffer.find('\n', mConsumed);
  std::string line = mBuffer.substr(mConsumed, newline - mConsumed);
  mConsumed = newline + 1;
  return line;
}

std::string FrameLine(std::string_view jsonText) {
  std::string framed;
  framed.reserve(jsonText.size() + 1);
  framed.append(jsonText.data(), jsonText.size());
  framed.push_back('\n');
  return framed;
}

}  // namespace QzSSO::Protocol
