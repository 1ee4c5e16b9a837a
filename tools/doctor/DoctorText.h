// Text helpers of qzsso-doctor: UTF-8 for the report, level names.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

#include "Utf8Text.h"

namespace QzSSODoctor {

// Invalid UTF-8 gives "" so that a bad argument shows as an empty path, not as a garbled one.
using QzSSOUtf8Text::FromUtf8;
using QzSSOUtf8Text::ToUtf8;
// "error", "warning", "info", ... ; "level N" for a level the library does not name.
std::string LevelName(Quenthal::Log::LogLevel level);

}  // namespace QzSSODoctor
