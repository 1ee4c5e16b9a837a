// The three ways a text leaves the library through a caller's buffer.
#pragma once

#include <string>
#include <vector>

namespace Quenthal {
namespace WebServices {

// Truncating wide copy. A null buffer gives the text's length; a size below 1 gives 0 and leaves
// the buffer untouched. Otherwise the whole buffer is written (the text, then NULs), its last
// character is always NUL, and the number of characters before the first NUL is returned: a
// buffer that is too small silently receives the first size - 1 characters.
int CopyOutTruncating(const std::wstring& text, wchar_t* buffer, int size);

// All-or-nothing wide copy. A null buffer gives the text's length. A text that does not fit with
// its terminator is not copied at all: the first character becomes NUL (when size is 1 or more)
// and 0 is returned. Otherwise it is copied as the truncating copy does.
int CopyOutAllOrNothing(const std::wstring& text, wchar_t* buffer, int size);

// Byte copy. A null buffer gives the number of bytes; a size of 0 or less copies nothing and
// gives 0. Otherwise up to size bytes are copied as they are, a NUL follows only when there is
// room, and the number of bytes copied is returned: a field as long as the buffer or longer is
// left unterminated.
int CopyOutBytes(const std::vector<char>& bytes, char* buffer, int size);

}  // namespace WebServices
}  // namespace Quenthal
