// The server's life: checks before starting, the lock, the listener, signals, idle exit, clean end.
#pragma once

#include "Server/App/Options.h"

namespace QzSSO::Server {

// Runs the server until SIGTERM, SIGINT, a shutdown request or the idle timeout. Returns the exit
// status: 0 after a clean end and when another server of this name already runs, 1 when it cannot
// start (root without --allow-root, an unsafe runtime directory, the socket cannot be made), 2 for
// a server name that is not allowed.
int RunServer(const ServerOptions& options);

}  // namespace QzSSO::Server
