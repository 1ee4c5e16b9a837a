// String conversions, splitting, joining and duplicate removal shared by the whole library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quenthal {
namespace StdUtil {
namespace StdStringUtil {

// Strict UTF-8 decoding up to U+10FFFF; invalid input (overlong forms, encoded surrogates,
// values above U+10FFFF, a sequence cut off at the end) gives the empty wide string.
std::wstring Utf8ToWString(const std::string& text);

// Encodes exactly length characters (inner NULs included) as UTF-8; when one of them is not a
// Unicode scalar value the whole text goes through MultiByteCharToString instead.
std::string WcharToString(const wchar_t* text, std::size_t length);
std::string WcharToString(const std::wstring& text);

// Decodes exactly length bytes as Utf8ToWString does; invalid UTF-8 goes through
// CharToMultiByteString instead.
std::wstring CharToWString(const char* bytes, std::size_t length);
std::wstring CharToWString(const std::string& text);

// mbstowcs under the process's current locale, up to length or the first NUL; "" on failure,
// for a null pointer, a length of 0 or a text starting with NUL.
std::wstring CharToMultiByteString(const char* bytes, std::size_t length);
// wcstombs under the process's current locale, the mirror image of CharToMultiByteString.
std::string MultiByteCharToString(const wchar_t* text, std::size_t length);

// Strict UTF-8 encoding for JSON writing: throws std::range_error for a character that is not a
// Unicode scalar value.
std::string WStringToUtf8OrThrow(const std::wstring& text);

// Cuts text at every character of delimiters. An empty text gives an empty list; with
// mergeAdjacent a run of delimiters is one cut; a delimiter at either end gives an empty token.
std::vector<std::string> Split(std::string text, std::string delimiters, bool mergeAdjacent);
std::vector<std::wstring> Split(std::wstring text, std::wstring delimiters, bool mergeAdjacent);

// Joins the non-empty items with separator. With quoting on and a non-empty quote text, an item
// that holds a space and no quote text is wrapped in the quote text.
std::string JoinStrings(const std::vector<std::string>& items, std::string separator, bool quoteItemsWithSpaces,
                        std::string quote);
std::wstring JoinStrings(const std::vector<std::wstring>& items, std::wstring separator, bool quoteItemsWithSpaces,
                         std::wstring quote);
// JoinStrings with a double quote as the quote text.
std::wstring Join(const std::vector<std::wstring>& items, std::wstring separator, bool quoteItemsWithSpaces = false);

// Erases every later entry equal (up to its first NUL) to an earlier one; returns how many went.
int RemoveDuplicates(std::vector<std::wstring>& list, bool ignoreCase);

// Space, tab, line feed, vertical tab, form feed and carriage return: the C set, whatever the
// process's locale.
inline bool IsAsciiSpace(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f' ||
         character == '\r';
}

// The bytes of a NUL-terminated text without its terminator; nullptr gives no bytes.
std::vector<char> CharToVector(const char* text);
// A copy of a NUL-terminated wide text; nullptr gives the empty text.
inline std::wstring TextOrEmpty(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string ToBase64(const std::string& bytes);
// Decodes RFC 4648 Base64, skipping white space. Throws
// boost::archive::iterators::dataflow_exception for a character outside the alphabet or a final
// group of one character.
std::string FromBase64(std::string text);

}  // namespace StdStringUtil
}  // namespace StdUtil
}  // namespace Quenthal
