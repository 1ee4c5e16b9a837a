// Console lines that keep working whichever orientation the host gave its standard output.
#include "Shared/StdUtil/StdConsoleOutput.h"

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>

#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdConsoleOutput {

namespace {

bool StandardOutputIsWide() { return std::fwide(stdout, 0) > 0; }

void WriteWideLine(const wchar_t* text, std::size_t length) {
  std::wcout.clear();
  for (std::size_t index = 0; index < length; ++index) {
    if (!std::wcout.put(text[index])) {
      // Under the "C" locale a character outside ASCII cannot be encoded; keep the rest of the line.
      std::wcout.clear();
      std::wcout.put(L'?');
      std::wcout.clear();
    }
  }
  std::wcout.put(L'\n');
  std::wcout.flush();
  std::wcout.clear();
}

void WriteNarrowLine(const std::string& bytes) {
  std::cout.clear();
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.put('\n');
  std::cout.flush();
  std::cout.clear();
}

}  // namespace

void WriteConsoleLine(const wchar_t* text, std::size_t length) {
  if (StandardOutputIsWide()) {
    WriteWideLine(text, length);
  } else {
    WriteNarrowLine(StdStringUtil::WcharToString(text, length));
  }
}

void WriteConsoleLine(const std::string& utf8Text) {
  if (StandardOutputIsWide()) {
    const std::wstring text = StdStringUtil::CharToWString(utf8Text);
    WriteWideLine(text.data(), text.size());
  } else {
    WriteNarrowLine(utf8Text);
  }
}

}  // namespace StdConsoleOutput
}  // namespace StdUtil
}  // namespace Quenthal
