// Wiring of the endpoint, the session and the provider client, and the process lifecycle.
#include "Server/App/ServerApp.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include <unistd.h>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "Protocol/SocketFolder.h"
#include "Server/App/Dispatcher.h"
#include "Server/App/InstanceLock.h"
#include "Server/App/ProcessHardening.h"
#include "Server/Endpoint/ActivatedSocket.h"
#include "Server/Endpoint/Listener.h"
#include "Server/Oidc/HttpLoop.h"
#include "Server/Oidc/OidcClient.h"
#include "Server/Session/SessionService.h"
#include "Server/Session/StoreChoice.h"
#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {
namespace {

constexpr char kRefuseRoot[] = "Refusing to run as root; start with --allow-root to allow it.";
constexpr char kBadName[] = "The server name is not allowed (1 to 100 of A-Z a-z 0-9 . _ -, not starting with '.').";
constexpr int kWorkerThreads = 4;
// A stopping server waits this long for its last answers to be written.
constexpr std::chrono::milliseconds kStopGrace{1000};
// Each call to the Secret Service ends within this; a keyring that refused is asked again this often.
constexpr std::chrono::milliseconds kKeyringCallLimit{3000};
constexpr std::chrono::milliseconds kStoreRetryInterval{5000};
// Descriptors kept free of client connections: the store, provider calls, the redirect listener.
constexpr std::size_t kReservedDescriptors = 64;
constexpr std::size_t kMostConnections = 4096;

// Below the limit on open files, so that a flood of the user's own clients cannot starve the rest.
std::size_t ConnectionCap(std::size_t fileLimit) {
  const std::size_t cap = fileLimit > 2 * kReservedDescriptors ? fileLimit - kReservedDescriptors : fileLimit / 2;
  return std::max<std::size_t>(1, std::min(cap, kMostConnections));
}

// <bundle>/Contents/Resources, found from this executable's own path (Contents/MacOS/QzSSO-v2).
std::string BundleResourcesDirectory() {
  char executable[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) {
    return std::string();
  }
  std::string path(executable, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return std::string();
  }
  return path.substr(0, slash) + "/../Resources";
}

}  // namespace

int RunServer(const ServerOptions& givenOptions) {
  const std::size_t fileLimit = HardenProcess();
  ServerOptions options = givenOptions;
  options.providerConfig = AbsolutePath(givenOptions.providerConfig);
  std::string error;
  if (!LeaveWorkingFolder(error)) {
    LogLine(error);
    return 1;
  }
  if (::geteuid() == 0 && !options.allowRoot) {
    LogLine(kRefuseRoot);
    return 1;
  }
  if (!Protocol::IsValidServerName(options.serverName)) {
    LogLine(kBadName);
    return 2;
  }
  const Protocol::SocketFolderPlace place = Protocol::ThisProcessPlace();
  const std::string folder =
      Protocol::ChooseSocketFolder(place, options.serverName, Protocol::FolderRole::kServer, error);
  if (folder.empty()) {
    LogLine(error);
    return 1;
  }
  const std::string socketPath = Protocol::SocketPathIn(folder, options.serverName);
  InstanceLock lock;
  switch (lock.Acquire(Protocol::LockPathIn(folder, options.serverName), error)) {
    case InstanceLock::Outcome::kAcquired:
      break;
    case InstanceLock::Outcome::kHeldByAnother:
      LogLine("A server named " + options.serverName + " is already running; this one exits.");
      return 0;
    case InstanceLock::Outcome::kFailed:
      LogLine(error);
      return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);

  boost::asio::io_context io;
  // Carries every provider request on this thread, so that they share its connections.
  Oidc::HttpLoop httpLoop(io);
  std::unique_ptr<Oidc::OidcClient> client;
  std::string configError;
  StoreChoiceInput storeInput;
  storeInput.serverName = options.serverName;
  storeInput.stateDirectory = place.stateDirectory;
  storeInput.callLimit = kKeyringCallLimit;
  // Kept in the keyring too when it holds the session (read back below); otherwise in memory only,
  // never in a file: they end with the server, and a host sets them again.
  const auto proxyCredentials = std::make_shared<Oidc::ProxyCredentials>();
  {
    Oidc::ProviderConfigLocations locations =
        Oidc::DefaultProviderConfigLocations(options.providerConfig, BundleResourcesDirectory());
    locations.serverName = options.serverName;
    locations.onRefused = [](const std::string& message) { LogLine(message); };
    Oidc::Result<Oidc::ProviderConfig> config = Oidc::LoadProviderConfig(locations);
    if (config) {
      storeInput.preference = config.Value().store;
      storeInput.issuer = config.Value().issuer;
      storeInput.clientId = config.Value().clientId;
      LogLine("Using the provider configuration " + config.Value().sourceFile + " (issuer " + config.Value().issuer +
              ").");
      Oidc::ClientOptions clientOptions;
      clientOptions.proxyCredentials = proxyCredentials;
      clientOptions.loop = &httpLoop;
      clientOptions.httpTimeout = options.httpTimeout;
      clientOptions.loginTimeout = options.loginTimeout;
      clientOptions.log = [](const std::string& message) { LogLine(message); };
      client = std::make_unique<Oidc::OidcClient>(std::move(config).Value(), clientOptions);
    } else {
      configError = config.Err().message;
      LogLine("No provider is configured: " + configError);
    }
  }
  SessionKeeper::Settings keeperSettings;
  keeperSettings.retryInterval = kStoreRetryInterval;
  keeperSettings.promptLimit = options.loginTimeout;
  std::unique_ptr<SessionKeeper> keeper = ChooseSessionKeeper(storeInput, keeperSettings);
  std::unique_ptr<ProxyCredentialKeyring> proxyKeyring;
  if (keeper->State().kind == StoreKind::kKeyring) {
    proxyKeyring = std::make_unique<ProxyCredentialKeyring>(options.serverName, kKeyringCallLimit);
    // Before the socket opens, so that the first provider request already has them; bounded.
    const KeyringAnswer loaded = proxyKeyring->Load(*proxyCredentials);
    if (!loaded.Done()) {
      LogLine("The proxy credentials could not be read from the keyring: " + loaded.message + ".");
    }
  }
  boost::asio::thread_pool pool(kWorkerThreads);

  std::unique_ptr<Listener> listener;
  const auto broadcast = [&listener](const Json::Value& event) {
    if (listener) {
      listener->Broadcast(event);
    }
  };
  SessionService session(io, pool, client.get(), configError, *keeper, options.minValidity, broadcast);
  // The session file's place, as hosts name their login state file while the file holds it.
  const std::string sessionFile = storeInput.stateDirectory.empty()
                                      ? std::string()
                                      : storeInput.stateDirectory + "/" + options.serverName + ".session";
  HostOperations hostOperations(io, pool, session, client.get(), proxyCredentials, proxyKeyring.get(), *keeper,
                                options.serverName, sessionFile, broadcast);
  session.Restore();

  boost::asio::steady_timer idleTimer(io);
  boost::asio::steady_timer stopTimer(io);
  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  bool stopping = false;
  auto stop = [&](const char* why) {
    if (stopping) {
      return;
    }
    stopping = true;
    LogLine(why);
    signals.cancel();
    idleTimer.cancel();
    listener->Close();
    if (listener->ConnectionCount() == 0) {
      io.stop();
      return;
    }
    stopTimer.expires_after(kStopGrace);
    stopTimer.async_wait([&io](const boost::system::error_code&) { io.stop(); });
  };
  auto armIdle = [&] {
    idleTimer.expires_after(options.idleTimeout);
    idleTimer.async_wait([&](const boost::system::error_code& timerError) {
      if (!timerError) {
        stop("No client for the idle time; stopping.");
      }
    });
  };

  Dispatcher dispatcher(options.serverName, session, hostOperations,
                        [&] { boost::asio::post(io, [&] { stop("Shutdown requested; stopping."); }); });
  listener = std::make_unique<Listener>(
      io, ConnectionCap(fileLimit),
      [&dispatcher](Connection& connection, Protocol::Request request, Reply reply) {
        dispatcher.Handle(connection, request, std::move(reply));
      },
      [&](std::size_t count) {
        if (stopping) {
          if (count == 0) {
            io.stop();
          }
        } else if (count == 0) {
          armIdle();
        } else {
          idleTimer.cancel();
        }
      });
  const ActivatedSocket activated = TakeActivatedSocket(socketPath);
  const bool listening =
      activated.outcome == ActivatedSocket::Outcome::kAdopted
          ? listener->Adopt(activated.fd, socketPath, error)
          : activated.outcome == ActivatedSocket::Outcome::kNone && listener->Open(socketPath, error);
  if (!listening) {
    LogLine(activated.outcome == ActivatedSocket::Outcome::kRefused ? activated.error : error);
    pool.join();
    return 1;
  }
  signals.async_wait([&](const boost::system::error_code& signalError, int) {
    if (!signalError) {
      stop("Signal received; stopping.");
    }
  });
  armIdle();
  LogLine(std::string(activated.outcome == ActivatedSocket::Outcome::kAdopted ? "Serving the socket passed for "
                                                                              : "Listening on ") +
          socketPath + ".");

  io.run();

  // Provider calls under way finish (each is bounded by the HTTP timeout), and what they brought
  // back is applied, so that a refresh token the provider has just rotated reaches the store. The
  // loop carries the workers' requests too, so it runs until they are done.
  listener->Close();
  io.restart();
  bool poolJoined = false;
  auto untilJoined = boost::asio::make_work_guard(io);
  std::thread joiner([&] {
    pool.join();
    boost::asio::post(io, [&] {
      poolJoined = true;
      untilJoined.reset();
    });
  });
  while (!poolJoined || httpLoop.Transfers() > 0) {
    if (io.run_one() == 0) {
      break;
    }
  }
  joiner.join();
  io.poll();
  listener.reset();
  // What the store has not taken yet is written before another server may start and read it.
  keeper.reset();
  lock.Release();
  LogLine("Stopped.");
  return 0;
}

}  // namespace QzSSO::Server
