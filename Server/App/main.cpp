// The QzSSO-v2 server application: parses its options and runs the server.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "Server/App/Options.h"
#include "Server/App/ServerApp.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto parsed = QzSSO::Server::ParseOptions(arguments);
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "QzSSO-v2: %s\n%s", error->c_str(), QzSSO::Server::kUsage);
    return 2;
  }
  const QzSSO::Server::ServerOptions& options = std::get<QzSSO::Server::ServerOptions>(parsed);
  if (options.help) {
    std::fputs(QzSSO::Server::kUsage, stdout);
    return 0;
  }
  return QzSSO::Server::RunServer(options);
}
