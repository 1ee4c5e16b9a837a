// How deeply a property list's containers nest, measured without recursion.
#include "Shared/StdUtil/Platform/Linux/LinuxPlistNesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

namespace {

constexpr char kBinaryMagic[] = "bplist00";
constexpr std::size_t kBinaryMagicLength = sizeof kBinaryMagic - 1;
constexpr std::size_t kTrailerLength = 32;

// A big-endian unsigned number of width bytes at offset; false when it does not fit the text.
bool ReadNumber(const std::string& bytes, std::uint64_t offset, unsigned width, std::uint64_t& value) {
  if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width) return false;
  value = 0;
  for (unsigned index = 0; index < width; ++index) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(offset) + index]);
  }
  return true;
}

struct BinaryList {
  const std::string& bytes;
  unsigned offsetSize = 0;
  unsigned referenceSize = 0;
  std::uint64_t objectCount = 0;
  std::uint64_t offsetTable = 0;

  bool ObjectOffset(std::uint64_t object, std::uint64_t& offset) const {
    return object < objectCount && ReadNumber(bytes, offsetTable + object * offsetSize, offsetSize, offset);
  }

  // The objects a container at offset refers to; empty for every other kind of object. False
  // when the container runs past the end of the text.
  bool Children(std::uint64_t offset, std::vector<std::uint64_t>& children) const {
    children.clear();
    std::uint64_t marker = 0;
    if (!ReadNumber(bytes, offset, 1, marker)) return false;
    const unsigned kind = static_cast<unsigned>(marker >> 4);
    // Arrays, ordered sets and sets hold one reference per member, dictionaries two.
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return true;
    std::uint64_t count = marker & 0xF;
    std::uint64_t position = offset + 1;
    if (count == 0xF) {
      std::uint64_t countMarker = 0;
      if (!ReadNumber(bytes, position, 1, countMarker) || (countMarker >> 4) != 0x1) return false;
      const unsigned width = 1u << (countMarker & 0xF);
      if (!ReadNumber(bytes, position + 1, width, count)) return false;
      position += 1 + width;
    }
    const std::uint64_t references = kind == 0xD ? 2 * count : count;
    if (references > bytes.size() / referenceSize) return false;
    for (std::uint64_t index = 0; index < references; ++index) {
      std::uint64_t child = 0;
      if (!ReadNumber(bytes, position + index * referenceSize, referenceSize, child)) return false;
      children.push_back(child);
    }
    return true;
  }
};

// The longest chain of containers from the root, each object measured once (a list may share
// objects between containers); false beyond maxDepth or for a container inside itself.
bool BinaryNestsWithin(const std::string& bytes, int maxDepth) {
  if (bytes.size() < kBinaryMagicLength + kTrailerLength) return false;
  const std::uint64_t trailer = bytes.size() - kTrailerLength;
  BinaryList list{bytes};
  std::uint64_t offsetSize = 0;
  std::uint64_t referenceSize = 0;
  std::uint64_t root = 0;
  if (!ReadNumber(bytes, trailer + 6, 1, offsetSize) || !ReadNumber(bytes, trailer + 7, 1, referenceSize) ||
      !ReadNumber(bytes, trailer + 8, 8, list.objectCount) || !ReadNumber(bytes, trailer + 16, 8, root) ||
      !ReadNumber(bytes, trailer + 24, 8, list.offsetTable)) {
    return false;
  }
  if (offsetSize == 0 || offsetSize > 8 || referenceSize == 0 || referenceSize > 8) return false;
  if (list.objectCount > bytes.size()) return false;
  list.offsetSize = static_cast<unsigned>(offsetSize);
  list.referenceSize = static_cast<unsigned>(referenceSize);

  enum class State : unsigned char { kUnseen, kOnPath, kDone };
  std::vector<State> states(static_cast<std::size_t>(list.objectCount), State::kUnseen);
  // Depth of each object's deepest chain below it, once known.
  std::vector<int> heights(static_cast<std::size_t>(list.objectCount), 0);
  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
  };
  std::vector<Frame> path;
  auto enter = [&](std::uint64_t object) {
    std::uint64_t offset = 0;
    Frame frame{object, {}};
    if (!list.ObjectOffset(object, offset) || !list.Children(offset, frame.children)) return false;
    states[static_cast<std::size_t>(object)] = State::kOnPath;
    path.push_back(std::move(frame));
    return static_cast<int>(path.size()) <= maxDepth + 1;
  };
  if (root >= list.objectCount || !enter(root)) return false;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.children.size()) {
      int height = 0;
      for (std::uint64_t child : frame.children)
        height = std::max(height, heights[static_cast<std::size_t>(child)] + 1);
      heights[static_cast<std::size_t>(frame.object)] = height;
      states[static_cast<std::size_t>(frame.object)] = State::kDone;
      path.pop_back();
      continue;
    }
    const std::uint64_t child = frame.children[frame.next++];
    if (child >= list.objectCount) return false;
    const State state = states[static_cast<std::size_t>(child)];
    if (state == State::kOnPath) return false;
    if (state == State::kDone) {
      if (static_cast<int>(path.size()) + heights[static_cast<std::size_t>(child)] > maxDepth) return false;
      continue;
    }
    if (!enter(child)) return false;
  }
  return heights[static_cast<std::size_t>(root)] <= maxDepth;
}

// Element nesting of an XML text; comments, CDATA sections, declarations and processing
// instructions do not count, and neither do empty elements ("<array/>").
bool XmlNestsWithin(const std::string& text, int maxDepth) {
  auto skipPast = [&text](std::size_t from, const char* end) {
    const std::size_t found = text.find(end, from);
    return found == std::string::npos ? text.size() : found + std::strlen(end);
  };
  int depth = 0;
  std::size_t position = text.find('<');
  while (position != std::string::npos && position < text.size()) {
    const std::size_t close = text.find('>', position);
    if (close == std::string::npos) break;
    if (text.compare(position, 4, "<!--") == 0) {
      position = skipPast(position + 4, "-->");
    } else if (text.compare(position, 9, "<![CDATA[") == 0) {
      position = skipPast(position + 9, "]]>");
    } else if (text.compare(position, 2, "<?") == 0) {
      position = skipPast(position + 2, "?>");
    } else if (text.compare(position, 2, "<!") == 0) {
      position = close + 1;
    } else if (text.compare(position, 2, "</") == 0) {
      --depth;
      position = close + 1;
    } else {
      if (text[close - 1] != '/' && ++depth > maxDepth) return false;
      position = close + 1;
    }
    position = text.find('<', position);
  }
  return true;
}

}  // namespace

bool PlistNestsWithin(const std::string& contents, int maxDepth) {
  if (contents.compare(0, kBinaryMagicLength, kBinaryMagic) == 0) return BinaryNestsWithin(contents, maxDepth);
  return XmlNestsWithin(contents, maxDepth);
}

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
