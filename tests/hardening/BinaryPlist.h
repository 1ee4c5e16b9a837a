// Writes binary property lists byte by byte, so that a test can hold what no writer would make:
// a UTF-16 string with U+0000 in it, or containers nested thousands deep.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qzsso_test {

class BinaryPlist {
 public:
  // Each returns the new object's reference.
  std::uint32_t Ascii(const std::string& text) { return Add(Header(0x5, text.size()) + text); }
  std::uint32_t Utf16(const std::u16string& text) {
    std::string bytes = Header(0x6, text.size());
    for (char16_t unit : text) {
      bytes += static_cast<char>(unit >> 8);
      bytes += static_cast<char>(unit & 0xFF);
    }
    return Add(bytes);
  }
  std::uint32_t Array(const std::vector<std::uint32_t>& members) {
    std::string bytes = Header(0xA, members.size());
    for (std::uint32_t member : members) bytes += Number(member, 4);
    return Add(bytes);
  }
  std::uint32_t Dict(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    std::string bytes = Header(0xD, entries.size());
    for (const auto& entry : entries) bytes += Number(entry.first, 4);
    for (const auto& entry : entries) bytes += Number(entry.second, 4);
    return Add(bytes);
  }

  // The whole file with root as its top object: 4-byte references and offsets.
  std::string Bytes(std::uint32_t root) const {
    std::string file = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : mObjects) {
      offsets.push_back(file.size());
      file += object;
    }
    const std::uint64_t offsetTable = file.size();
    for (std::uint64_t offset : offsets) file += Number(offset, 4);
    file += std::string(6, '\0');
    file += static_cast<char>(4);  // offset size
    file += static_cast<char>(4);  // reference size
    file += Number(mObjects.size(), 8) + Number(root, 8) + Number(offsetTable, 8);
    return file;
  }

 private:
  static std::string Number(std::uint64_t value, int width) {
    std::string bytes;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
  }
  // The marker byte with the count, which goes into a following integer from 15 on.
  static std::string Header(unsigned kind, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>((kind << 4) | count));
    return std::string(1, static_cast<char>((kind << 4) | 0xF)) + std::string(1, '\x12') + Number(count, 4);
  }
  std::uint32_t Add(std::string bytes) {
    mObjects.push_back(std::move(bytes));
    return static_cast<std::uint32_t>(mObjects.size() - 1);
  }

  std::vector<std::string> mObjects;
};

// An Info.plist whose top dictionary maps each key to a UTF-16 string.
inline std::string BinaryInfoPlist(const std::vector<std::pair<std::string, std::u16string>>& values) {
  BinaryPlist plist;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (const auto& value : values) entries.emplace_back(plist.Ascii(value.first), plist.Utf16(value.second));
  return plist.Bytes(plist.Dict(entries));
}

// An Info.plist whose top dictionary holds "CFBundleExecutable" and, under "Deep", arrays nested
// depth levels deep.
inline std::string DeepBinaryInfoPlist(const std::string& executable, int depth) {
  BinaryPlist plist;
  std::uint32_t inner = plist.Array({});
  for (int level = 1; level < depth; ++level) inner = plist.Array({inner});
  const std::uint32_t executableKey = plist.Ascii("CFBundleExecutable");
  const std::uint32_t executableValue = plist.Ascii(executable);
  return plist.Bytes(plist.Dict({{executableKey, executableValue}, {plist.Ascii("Deep"), inner}}));
}

}  // namespace qzsso_test
