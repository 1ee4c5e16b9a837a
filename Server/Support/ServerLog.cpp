// Writes log lines to stderr under one lock.
#include "Server/Support/ServerLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace QzSSO::Server {

void LogLine(std::string_view message) {
  static std::mutex logMutex;
  std::string line = "QzSSO-v2: ";
  line.append(message.data(), message.size());
  // A message must stay one line even when it quotes something that held a line feed.
  for (char& c : line) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  line.push_back('\n');
  const std::lock_guard<std::mutex> lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace QzSSO::Server
