// The server's log: one line per message on stderr. Callers pass no secrets.
#pragma once

#include <string_view>

namespace QzSSO::Server {

// Thread-safe; lines from different threads never interleave.
void LogLine(std::string_view message);

}  // namespace QzSSO::Server
