// Console output of the start-up log queue.
#include "WebServicesCore/QzSSOServices/ClientManager/SSOConsoleOutput.h"

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>

#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace SSO {

namespace {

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

void WriteNarrowLine(const wchar_t* text, std::size_t length) {
  const std::string bytes = Quenthal::StdUtil::StdStringUtil::WcharToString(text, length);
  std::cout.clear();
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.put('\n');
  std::cout.flush();
  std::cout.clear();
}

}  // namespace

void WriteConsoleLine(const wchar_t* text, std::size_t length) {
  if (std::fwide(stdout, 0) > 0) {
    WriteWideLine(text, length);
  } else {
    WriteNarrowLine(text, length);
  }
}

}  // namespace SSO
}  // namespace Quenthal
