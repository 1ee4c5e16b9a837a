// Text helpers of qzsso-doctor: UTF-8 for the report, level names.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace QzSSODoctor {

std::string ToUtf8(const std::wstring& text);
// Invalid UTF-8 gives "" so that a bad argument shows as an empty path, not as a garbled one.
std::wstring FromUtf8(const std::string& text);
// "error", "warning", "info", ... ; "level N" for a level the library does not name.
std::string LevelName(Quenthal::Log::LogLevel level);

}  // namespace QzSSODoctor
