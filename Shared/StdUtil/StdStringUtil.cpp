// String conversions, splitting, joining, duplicate removal and Base64 shared by the whole library.
#include "Shared/StdUtil/StdStringUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace Quenthal {
namespace StdUtil {
namespace StdStringUtil {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsScalarValue(wchar_t character) {
  // wchar_t is signed on this platform; a negative value is no code point at all.
  const auto value = static_cast<std::uint32_t>(character);
  return value <= kMaxCodePoint && (value < 0xD800 || value > 0xDFFF);
}

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Strict decoding; false for anything that is not well-formed UTF-8, leaving decoded partial.
bool DecodeUtf8(const char* bytes, std::size_t length, std::wstring& decoded) {
  decoded.clear();
  decoded.reserve(length);
  std::size_t index = 0;
  while (index < length) {
    const auto lead = static_cast<unsigned char>(bytes[index]);
    std::size_t trailCount = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // below this the sequence is an overlong form
    if (lead < 0x80) {
      decoded.push_back(static_cast<wchar_t>(lead));
      ++index;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      trailCount = 1;
      value = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      trailCount = 2;
      value = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      trailCount = 3;
      value = lead & 0x07;
      smallest = 0x10000;
    } else {
      return false;  // a stray continuation byte or a lead byte no valid sequence uses
    }
    if (length - index - 1 < trailCount) return false;
    for (std::size_t trail = 1; trail <= trailCount; ++trail) {
      const auto byte = static_cast<unsigned char>(bytes[index + trail]);
      if (!IsContinuationByte(byte)) return false;
      value = (value << 6) | (byte & 0x3F);
    }
    if (value < smallest || value > kMaxCodePoint || (value >= 0xD800 && value <= 0xDFFF)) return false;
    decoded.push_back(static_cast<wchar_t>(value));
    index += trailCount + 1;
  }
  return true;
}

// Strict encoding; false when a character is not a Unicode scalar value.
bool EncodeUtf8(const wchar_t* text, std::size_t length, std::string& encoded) {
  encoded.clear();
  encoded.reserve(length);
  for (std::size_t index = 0; index < length; ++index) {
    if (!IsScalarValue(text[index])) return false;
    const auto value = static_cast<std::uint32_t>(text[index]);
    if (value < 0x80) {
      encoded.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      encoded.push_back(static_cast<char>(0xC0 | (value >> 6)));
      encoded.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      encoded.push_back(static_cast<char>(0xE0 | (value >> 12)));
      encoded.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      encoded.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      encoded.push_back(static_cast<char>(0xF0 | (value >> 18)));
      encoded.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      encoded.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      encoded.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return true;
}

template <typename StringT>
std::vector<StringT> SplitAny(const StringT& text, const StringT& delimiters, bool mergeAdjacent) {
  std::vector<StringT> tokens;
  // Boost gives one empty token for an empty text; callers want no tokens at all.
  if (text.empty()) return tokens;
  boost::split(tokens, text, boost::is_any_of(delimiters),
               mergeAdjacent ? boost::token_compress_on : boost::token_compress_off);
  return tokens;
}

template <typename StringT>
StringT JoinAny(const std::vector<StringT>& items, const StringT& separator, bool quoteItemsWithSpaces,
                const StringT& quote) {
  using CharT = typename StringT::value_type;
  const bool quoting = quoteItemsWithSpaces && !quote.empty();
  StringT result;
  for (const StringT& item : items) {
    if (item.empty()) continue;
    if (!result.empty()) result += separator;
    if (quoting && item.find(static_cast<CharT>(' ')) != StringT::npos && item.find(quote) == StringT::npos) {
      result += quote;
      result += item;
      result += quote;
    } else {
      result += item;
    }
  }
  return result;
}

}  // namespace

std::wstring Utf8ToWString(const std::string& text) {
  std::wstring decoded;
  if (!DecodeUtf8(text.data(), text.size(), decoded)) decoded.clear();
  return decoded;
}

std::string WcharToString(const wchar_t* text, std::size_t length) {
  if (text == nullptr) return std::string();
  std::string encoded;
  if (EncodeUtf8(text, length, encoded)) return encoded;
  return MultiByteCharToString(text, length);
}

std::string WcharToString(const std::wstring& text) { return WcharToString(text.data(), text.size()); }

std::wstring CharToWString(const char* bytes, std::size_t length) {
  if (bytes == nullptr) return std::wstring();
  std::wstring decoded;
  if (DecodeUtf8(bytes, length, decoded)) return decoded;
  return CharToMultiByteString(bytes, length);
}

std::wstring CharToWString(const std::string& text) { return CharToWString(text.data(), text.size()); }

std::wstring CharToMultiByteString(const char* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0 || bytes[0] == '\0') return std::wstring();
  // mbstowcs wants a terminated text; the copy stops at the length or the first NUL.
  const std::string terminated(bytes, std::find(bytes, bytes + length, '\0'));
  const std::size_t needed = std::mbstowcs(nullptr, terminated.c_str(), 0);
  if (needed == static_cast<std::size_t>(-1)) return std::wstring();
  std::wstring converted(needed, L'\0');
  if (std::mbstowcs(converted.data(), terminated.c_str(), needed + 1) == static_cast<std::size_t>(-1)) {
    return std::wstring();
  }
  return converted;
}

std::string MultiByteCharToString(const wchar_t* text, std::size_t length) {
  if (text == nullptr || length == 0 || text[0] == L'\0') return std::string();
  const std::wstring terminated(text, std::find(text, text + length, L'\0'));
  const std::size_t needed = std::wcstombs(nullptr, terminated.c_str(), 0);
  if (needed == static_cast<std::size_t>(-1)) return std::string();
  std::string converted(needed, '\0');
  if (std::wcstombs(converted.data(), terminated.c_str(), needed + 1) == static_cast<std::size_t>(-1)) {
    return std::string();
  }
  return converted;
}

std::string WStringToUtf8OrThrow(const std::wstring& text) {
  std::string encoded;
  if (!EncodeUtf8(text.data(), text.size(), encoded)) {
    throw std::range_error("text holds a character that is not a Unicode scalar value");
  }
  return encoded;
}

std::vector<std::string> Split(std::string text, std::string delimiters, bool mergeAdjacent) {
  return SplitAny(text, delimiters, mergeAdjacent);
}

std::vector<std::wstring> Split(std::wstring text, std::wstring delimiters, bool mergeAdjacent) {
  return SplitAny(text, delimiters, mergeAdjacent);
}

std::string JoinStrings(const std::vector<std::string>& items, std::string separator, bool quoteItemsWithSpaces,
                        std::string quote) {
  return JoinAny(items, separator, quoteItemsWithSpaces, quote);
}

std::wstring JoinStrings(const std::vector<std::wstring>& items, std::wstring separator, bool quoteItemsWithSpaces,
                         std::wstring quote) {
  return JoinAny(items, separator, quoteItemsWithSpaces, quote);
}

std::wstring Join(const std::vector<std::wstring>& items, std::wstring separator, bool quoteItemsWithSpaces) {
  return JoinStrings(items, std::move(separator), quoteItemsWithSpaces, L"\"");
}

namespace {

int RemoveExactDuplicates(std::vector<std::wstring>& list) {
  // Each text up to its first NUL, as the system library sees it, viewed in the place where it
  // is kept for good: a text that moves in short-string storage leaves no view behind.
  std::unordered_set<std::wstring_view> kept;
  kept.reserve(list.size());
  std::size_t keptCount = 0;
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (kept.count(std::wstring_view(list[index].c_str())) != 0) continue;
    if (keptCount != index) list[keptCount] = std::move(list[index]);
    kept.insert(std::wstring_view(list[keptCount].c_str()));
    ++keptCount;
  }
  const int removed = static_cast<int>(list.size() - keptCount);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(keptCount), list.end());
  return removed;
}

}  // namespace

int RemoveDuplicates(std::vector<std::wstring>& list, bool ignoreCase) {
  // Search lists can be long; equal texts are found by hashing. Folding case is left to
  // wcscasecmp, pair by pair, so that it folds exactly as the system library does.
  if (!ignoreCase) return RemoveExactDuplicates(list);
  int removed = 0;
  for (std::size_t current = 0; current < list.size(); ++current) {
    std::size_t later = current + 1;
    while (later < list.size()) {
      if (wcscasecmp(list[current].c_str(), list[later].c_str()) == 0) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(later));
        ++removed;
      } else {
        ++later;
      }
    }
  }
  return removed;
}

std::vector<char> CharToVector(const char* text) {
  if (text == nullptr) return std::vector<char>();
  return std::vector<char>(text, text + std::char_traits<char>::length(text));
}

std::string ToBase64(const std::string& bytes) {
  using Encoder = boost::archive::iterators::base64_from_binary<
      boost::archive::iterators::transform_width<std::string::const_iterator, 6, 8>>;
  // The encoder reads whole groups of three bytes; zero bytes complete the last group, and the
  // digits that stand only for them become padding.
  const std::size_t fill = (3 - bytes.size() % 3) % 3;
  const std::string padded = bytes + std::string(fill, '\0');
  std::string encoded(Encoder(padded.begin()), Encoder(padded.end()));
  encoded.replace(encoded.size() - fill, fill, fill, '=');
  return encoded;
}

std::string FromBase64(std::string text) {
  using Decoder = boost::archive::iterators::transform_width<
      boost::archive::iterators::binary_from_base64<std::string::const_iterator>, 8, 6>;
  // Every "=" counts as padding wherever it stands, and stands for a zero digit while decoding.
  std::size_t padding = 0;
  std::string digits;
  digits.reserve(text.size());
  for (char character : text) {
    if (IsAsciiSpace(character)) continue;
    if (character == '=') {
      ++padding;
      character = 'A';
    }
    digits.push_back(character);
  }
  // A lone digit carries fewer than eight bits: no byte can come from it.
  if (digits.size() % 4 == 1) {
    throw boost::archive::iterators::dataflow_exception(boost::archive::iterators::dataflow_exception::other_exception);
  }
  // A short final group of two or three digits is completed with zero digits, whose bytes go
  // again below, so that the decoder only ever sees whole groups.
  const std::size_t fill = (4 - digits.size() % 4) % 4;
  digits.append(fill, 'A');
  std::string decoded(Decoder(digits.cbegin()), Decoder(digits.cend()));
  const std::size_t dropped = padding + fill;
  decoded.resize(dropped < decoded.size() ? decoded.size() - dropped : 0);
  return decoded;
}

}  // namespace StdStringUtil
}  // namespace StdUtil
}  // namespace Quenthal
