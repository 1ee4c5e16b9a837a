// Writes the library's console lines to the process's standard output.
#pragma once

#include <cstddef>
#include <string>

namespace Quenthal {
namespace StdUtil {
namespace StdConsoleOutput {

// Each writes one line and a line feed, then flushes. The line goes through the wide stream when
// the host's standard output is already wide-oriented, and as UTF-8 through the narrow stream
// otherwise: on a C library that fixes a stream's orientation at first use, a write of the other
// kind would silence every later write of the host and of this library. Characters the wide
// stream cannot encode become "?", and a failed write never leaves a stream in a failed state.
void WriteConsoleLine(const wchar_t* text, std::size_t length);
void WriteConsoleLine(const std::string& utf8Text);

}  // namespace StdConsoleOutput
}  // namespace StdUtil
}  // namespace Quenthal
