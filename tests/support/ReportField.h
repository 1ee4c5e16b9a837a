// A field of a test host's line report: UTF-8, with line feeds and backslashes escaped so that a
// field stays on its line.
#pragma once

#include <string>

#include "Shared/StdUtil/StdStringUtil.h"

namespace qzsso_test {

inline std::string ReportField(const std::wstring& text) {
  std::string escaped;
  for (char byte : Quenthal::StdUtil::StdStringUtil::WcharToString(text)) {
    if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\\') {
      escaped += "\\\\";
    } else {
      escaped += byte;
    }
  }
  return escaped;
}

}  // namespace qzsso_test
