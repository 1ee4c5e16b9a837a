// Writes the library's start-up messages to the process's standard output.
#pragma once

#include <cstddef>

namespace Quenthal {
namespace SSO {

// Writes length characters of text and a line feed, then flushes. The line goes through the wide
// stream when the host's standard output is already wide-oriented, and as UTF-8 through the narrow
// stream otherwise: on a C library that fixes a stream's orientation at first use, a wide write
// would silence every later narrow write of the host and of this library. Characters the wide
// stream cannot encode become "?", and a failed write never leaves a stream in a failed state.
void WriteConsoleLine(const wchar_t* text, std::size_t length);

}  // namespace SSO
}  // namespace Quenthal
