// The loopback listener of the browser sign-in. It runs on a thread of its own from Start until
// the linger time after the outcome, so that the browser's request can wait for the code exchange
// and reloads still find an answer.
#include "Server/Oidc/RedirectListener.h"

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/LoopbackPeer.h"
#include "Server/Oidc/RedirectPages.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr const char* kDefaultCallbackPath = "/callback";
constexpr const char* kStartPrefix = "/start/";
constexpr std::size_t kMaxConnections = 8;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr auto kReadTimeout = std::chrono::seconds(10);
// After an answer, what the browser still sends is read and dropped for this long, so that the
// kernel does not reset the connection under the page (a reset loses the page in the browser).
constexpr auto kDrainTime = std::chrono::seconds(2);

// The error code from the query, as far as it looks like one: it goes into logs and onto a page.
std::string Printable(const std::string& code) {
  if (code.empty() || code.size() > 64) return "(unreadable)";
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return "(unreadable)";
  }
  return code;
}

RedirectPage PageForFailure(const std::string& code) {
  if (code == "access_denied") return RedirectPage::kRefused;
  if (code == "cancelled" || code == "unknown_login") return RedirectPage::kCancelled;
  if (code == "expired" || code == "timeout") return RedirectPage::kTimedOut;
  return RedirectPage::kProviderError;
}

bool UnreservedPathCharacters(const std::string& path) {
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

RedirectParse ParseRedirectTarget(const std::string& target, const std::string& expectedState,
                                  const std::string& expectedIssuer, const std::string& callbackPath) {
  RedirectParse parse;
  const std::size_t question = target.find('?');
  if (target.substr(0, question) != callbackPath) return parse;
  const Parameters query = ParseQuery(question == std::string::npos ? std::string() : target.substr(question + 1));
  const std::string state = FindParameter(query, "state");
  if (state.empty() || state != expectedState) {
    parse.verdict = RedirectVerdict::kWrongState;
    return parse;
  }
  const std::string issuer = FindParameter(query, "iss");
  if (!issuer.empty() && issuer != expectedIssuer) {
    parse.verdict = RedirectVerdict::kError;
    parse.error = "issuer_mismatch";
    return parse;
  }
  parse.error = FindParameter(query, "error");
  parse.code = FindParameter(query, "code");
  if (!parse.error.empty() || parse.code.empty()) {
    parse.verdict = RedirectVerdict::kError;
    if (parse.error.empty()) parse.error = "invalid_request";
    parse.code.clear();
    return parse;
  }
  parse.verdict = RedirectVerdict::kCode;
  return parse;
}

bool ParseLoopbackRedirect(const std::string& uri, LoopbackRedirect& parsed, std::string& why) {
  const std::string scheme = "http://";
  if (uri.compare(0, scheme.size(), scheme) != 0) {
    why = "it must start with http:// (the listener is a plain loopback address)";
    return false;
  }
  std::string rest = uri.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  parsed.path = slash == std::string::npos ? std::string() : rest.substr(slash);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) {
      why = "its host is not readable";
      return false;
    }
    parsed.host = authority.substr(1, close - 1);
    if (authority.compare(close + 1, 1, ":") == 0) portText = authority.substr(close + 2);
  } else {
    const std::size_t colon = authority.rfind(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (parsed.host != "127.0.0.1" && parsed.host != "localhost" && parsed.host != "::1") {
    why = "its host must be 127.0.0.1, [::1] or localhost";
    return false;
  }
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(portText) == 0 || std::stoul(portText) > 65535) {
    why = "it must name its port (1 to 65535)";
    return false;
  }
  parsed.port = static_cast<unsigned>(std::stoul(portText));
  if (parsed.path.empty() || parsed.path[0] != '/' || !UnreservedPathCharacters(parsed.path) ||
      parsed.path.compare(0, std::string(kStartPrefix).size(), kStartPrefix) == 0) {
    why = "it must have a plain path such as /callback, and no query or fragment";
    return false;
  }
  return true;
}

namespace {
class Exchange;
}

struct RedirectListener::Imp {
  enum class Phase { kWaiting, kExchanging, kConcluded };

  RedirectOptions options;
  std::string callbackPath = kDefaultCallbackPath;
  std::string redirectUri;
  std::string startToken = RandomUrlToken(24);
  unsigned port = 0;

  asio::io_context io;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  asio::steady_timer deadlineTimer{io};
  asio::steady_timer lingerTimer{io};
  std::thread thread;
  std::atomic<bool> closed{true};

  // From here on, the listener's thread only.
  std::string authorizationUrl;
  std::string expectedState;
  std::string expectedIssuer;
  Phase phase = Phase::kWaiting;
  bool startUsed = false;
  bool stopping = false;
  RedirectPage outcomePage = RedirectPage::kTimedOut;
  std::string outcomeCode;
  std::uint64_t nextSequence = 0;
  std::map<std::uint64_t, Exchange*> connections;  // open ones, oldest first
  std::vector<std::shared_ptr<Exchange>> held;     // redirects waiting for the outcome
  bool foreignLogged = false;

  // Shared with WaitForCode.
  std::mutex mutex;
  std::condition_variable codeArrived;
  std::optional<Result<std::string>> codeOutcome;

  void Log(const std::string& message) const {
    if (options.log) options.log(message);
  }
  void SetCodeOutcome(Result<std::string> outcome) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!codeOutcome) codeOutcome.emplace(std::move(outcome));
    codeArrived.notify_all();
  }
  void Accept(tcp::acceptor& acceptor);
  void Admit(tcp::socket socket);
  void Conclude(RedirectPage page, const std::string& code);
  void Stop();
  std::string Page(RedirectPage page, const std::string& code = {}) const {
    return RenderRedirectPage(page, options.application, code);
  }
};

namespace {

// One browser connection: waits for its first bytes, reads one request, answers it (at once, or
// when the sign-in's outcome is known), drains and closes.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(tcp::socket socket, RedirectListener::Imp& owner)
      : mStream(std::move(socket)), mOwner(owner), mHoldTimer(owner.io) {
    mParser.header_limit(kHeaderLimit);
    mParser.body_limit(1024);
  }
  ~Exchange() { mOwner.connections.erase(mSequence); }

  void Start(std::uint64_t sequence) {
    mSequence = sequence;
    mOwner.connections[sequence] = this;
    mStream.expires_after(kReadTimeout);
    mStream.async_read_some(
        mBuffer.prepare(16 * 1024),
        [self = shared_from_this()](beast::error_code error, std::size_t count) { self->OnFirstBytes(error, count); });
  }

  // A connection that has sent nothing yet: the first to go when the slots are full.
  bool Idle() const { return !mActive; }

  void Close() {
    beast::error_code ignored;
    mHoldTimer.cancel();
    mStream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    mStream.socket().close(ignored);
  }

  // The held redirect's answer, now that the outcome is known.
  void Release(RedirectPage page, const std::string& code) {
    mHoldTimer.cancel();
    Answer(http::status::ok, "text/html; charset=utf-8", mOwner.Page(page, code));
  }

 private:
  void OnFirstBytes(beast::error_code error, std::size_t count) {
    if (error) return;
    mActive = true;
    mBuffer.commit(count);
    http::async_read(mStream, mBuffer, mParser, [self = shared_from_this()](beast::error_code readError, std::size_t) {
      self->OnRead(readError);
    });
  }

  void OnRead(beast::error_code error) {
    if (error == http::error::header_limit) {
      Answer(http::status::request_header_fields_too_large, "text/html; charset=utf-8",
             mOwner.Page(RedirectPage::kHeadersTooLarge));
      return;
    }
    if (error) return;
    Route(mParser.get());
  }

  void Route(const http::request<http::string_body>& request) {
    mVersion = request.version();
    const std::string target(request.target());
    const std::string path = target.substr(0, target.find('?'));
    if (request.method() != http::verb::get) {
      Answer(http::status::method_not_allowed, "text/html; charset=utf-8", mOwner.Page(RedirectPage::kNotFound));
      return;
    }
    if (path == "/favicon.ico") {
      Answer(http::status::ok, "image/svg+xml", RedirectFavicon(), "max-age=86400");
      return;
    }
    if (path == kStartPrefix + mOwner.startToken) {
      OnStart();
      return;
    }
    if (path != mOwner.callbackPath) {
      Answer(http::status::not_found, "text/html; charset=utf-8", mOwner.Page(RedirectPage::kNotFound));
      return;
    }
    const RedirectParse parse =
        ParseRedirectTarget(target, mOwner.expectedState, mOwner.expectedIssuer, mOwner.callbackPath);
    if (parse.verdict == RedirectVerdict::kWrongState) {
      Answer(http::status::bad_request, "text/html; charset=utf-8", mOwner.Page(RedirectPage::kWrongState));
      return;
    }
    switch (mOwner.phase) {
      case RedirectListener::Imp::Phase::kConcluded:
        Answer(http::status::ok, "text/html; charset=utf-8",
               mOwner.Page(
                   mOwner.outcomePage == RedirectPage::kSignedIn ? RedirectPage::kAlreadySignedIn : mOwner.outcomePage,
                   mOwner.outcomeCode));
        return;
      case RedirectListener::Imp::Phase::kExchanging:
        Hold();  // a reload or a second tab: the same answer when it comes
        return;
      case RedirectListener::Imp::Phase::kWaiting:
        break;
    }
    if (parse.verdict == RedirectVerdict::kCode) {
      mOwner.phase = RedirectListener::Imp::Phase::kExchanging;
      mOwner.deadlineTimer.cancel();
      Hold();
      mOwner.SetCodeOutcome(parse.code);
      return;
    }
    const std::string code = Printable(parse.error);
    mOwner.SetCodeOutcome(
        code == "access_denied"
            ? MakeError("access_denied", "The sign-in was refused at the provider.")
            : MakeError("provider_error", "The provider ended the sign-in with the error " + code + "."));
    mOwner.Conclude(PageForFailure(code), code);
    Answer(http::status::ok, "text/html; charset=utf-8", mOwner.Page(PageForFailure(code), code));
  }

  void OnStart() {
    if (mOwner.phase != RedirectListener::Imp::Phase::kWaiting) {
      Answer(http::status::ok, "text/html; charset=utf-8",
             mOwner.Page(mOwner.phase == RedirectListener::Imp::Phase::kConcluded
                             ? (mOwner.outcomePage == RedirectPage::kSignedIn ? RedirectPage::kAlreadySignedIn
                                                                              : mOwner.outcomePage)
                             : RedirectPage::kWaiting,
                         mOwner.outcomeCode));
      return;
    }
    if (mOwner.startUsed) {
      Answer(http::status::gone, "text/html; charset=utf-8", mOwner.Page(RedirectPage::kStartUsed));
      return;
    }
    mOwner.startUsed = true;
    Answer(http::status::found, "text/html; charset=utf-8", std::string(), std::string(), mOwner.authorizationUrl);
  }

  void Hold() {
    mOwner.held.push_back(shared_from_this());
    mHoldTimer.expires_after(mOwner.options.exchangeLimit);
    mHoldTimer.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      auto& held = self->mOwner.held;
      held.erase(std::remove(held.begin(), held.end(), self), held.end());
      self->Answer(http::status::ok, "text/html; charset=utf-8", self->mOwner.Page(RedirectPage::kTimedOut));
    });
  }

  void Answer(http::status status, const char* contentType, std::string body, const std::string& cache = {},
              const std::string& location = {}) {
    if (mAnswered) return;
    mAnswered = true;
    mResponse.result(status);
    mResponse.version(mVersion);
    mResponse.set(http::field::content_type, contentType);
    mResponse.set(http::field::cache_control, cache.empty() ? "no-store" : cache);
    mResponse.set(http::field::connection, "close");
    mResponse.set("Referrer-Policy", "no-referrer");
    mResponse.set("X-Content-Type-Options", "nosniff");
    mResponse.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'");
    if (!location.empty()) mResponse.set(http::field::location, location);
    mResponse.body() = std::move(body);
    mResponse.prepare_payload();
    mStream.expires_after(kReadTimeout);
    http::async_write(mStream, mResponse, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      beast::error_code ignored;
      self->mStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->mStream.expires_after(kDrainTime);
      self->Drain();
    });
  }

  void Drain() {
    mBuffer.consume(mBuffer.size());
    mStream.async_read_some(mBuffer.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (!error && !self->mOwner.stopping) self->Drain();
                            });
  }

  beast::tcp_stream mStream;
  RedirectListener::Imp& mOwner;
  asio::steady_timer mHoldTimer;
  beast::flat_buffer mBuffer;
  http::request_parser<http::string_body> mParser;
  http::response<http::string_body> mResponse;
  std::uint64_t mSequence = 0;
  unsigned mVersion = 11;
  bool mActive = false;
  bool mAnswered = false;
};

}  // namespace

void RedirectListener::Imp::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
    if (stopping) return;
    if (!error) Admit(std::move(socket));
    Accept(acceptor);
  });
}

void RedirectListener::Imp::Admit(tcp::socket socket) {
  boost::system::error_code error;
  const tcp::endpoint remote = socket.remote_endpoint(error);
  const tcp::endpoint local = error ? tcp::endpoint() : socket.local_endpoint(error);
  if (error) return;
  const std::optional<uid_t> owner =
      LoopbackPeerOwner(remote.address().to_string(), remote.port(), local.address().to_string(), local.port());
  if (!owner || *owner != ::geteuid()) {
    if (!foreignLogged) {
      foreignLogged = true;
      Log(owner ? "Refused a connection to the sign-in listener from a process of another user (uid " +
                      std::to_string(*owner) + ")."
                : std::string("Refused a connection to the sign-in listener whose owner is unknown."));
    }
    return;  // the socket closes as it goes out of scope
  }
  if (connections.size() >= kMaxConnections) {
    Exchange* idle = nullptr;
    for (const auto& [sequence, connection] : connections) {
      if (connection->Idle()) {
        idle = connection;
        break;
      }
    }
    if (idle == nullptr) return;
    idle->Close();
  }
  std::make_shared<Exchange>(std::move(socket), *this)->Start(nextSequence++);
}

void RedirectListener::Imp::Conclude(RedirectPage page, const std::string& code) {
  if (phase == Phase::kConcluded) return;
  phase = Phase::kConcluded;
  outcomePage = page;
  outcomeCode = code;
  deadlineTimer.cancel();
  std::vector<std::shared_ptr<Exchange>> waiting;
  waiting.swap(held);
  for (std::size_t index = 0; index < waiting.size(); ++index) {
    // The first held request is the redirect itself; the others are reloads and second tabs.
    waiting[index]->Release(index == 0 || page != RedirectPage::kSignedIn ? page : RedirectPage::kAlreadySignedIn,
                            code);
  }
  lingerTimer.expires_after(options.linger);
  lingerTimer.async_wait([this](beast::error_code error) {
    if (!error) Stop();
  });
}

void RedirectListener::Imp::Stop() {
  if (stopping) return;
  stopping = true;
  boost::system::error_code ignored;
  for (auto& acceptor : acceptors) acceptor->close(ignored);
  deadlineTimer.cancel();
  lingerTimer.cancel();
  held.clear();
  std::vector<Exchange*> open;
  for (const auto& [sequence, connection] : connections) open.push_back(connection);
  for (Exchange* connection : open) connection->Close();
  SetCodeOutcome(MakeError("cancelled", "The sign-in was cancelled."));
}

RedirectListener::RedirectListener(std::unique_ptr<Imp> imp) : mImp(std::move(imp)) {}

RedirectListener::~RedirectListener() {
  if (mImp->thread.joinable()) {
    asio::post(mImp->io, [imp = mImp.get()] { imp->Stop(); });
    mImp->thread.join();
  }
}

Result<std::unique_ptr<RedirectListener>> RedirectListener::Open(const RedirectOptions& options) {
  auto imp = std::make_unique<Imp>();
  imp->options = options;
  std::vector<tcp::endpoint> endpoints;
  if (options.redirectUri.empty()) {
    endpoints.emplace_back(asio::ip::make_address_v4("127.0.0.1"), 0);
  } else {
    LoopbackRedirect parsed;
    std::string why;
    if (!ParseLoopbackRedirect(options.redirectUri, parsed, why)) {
      return MakeError("internal",
                       "The sign-in redirect address " + options.redirectUri + " is not usable: " + why + ".");
    }
    imp->callbackPath = parsed.path;
    const auto port = static_cast<unsigned short>(parsed.port);
    if (parsed.host != "::1") endpoints.emplace_back(asio::ip::make_address_v4("127.0.0.1"), port);
    if (parsed.host != "127.0.0.1") endpoints.emplace_back(asio::ip::make_address_v6("::1"), port);
  }
  for (const tcp::endpoint& endpoint : endpoints) {
    auto acceptor = std::make_unique<tcp::acceptor>(imp->io);
    boost::system::error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(static_cast<int>(kMaxConnections), error);
    // localhost without IPv6 on the machine: 127.0.0.1 alone is still the address.
    if (error == boost::system::errc::address_not_available && endpoint.address().is_v6() && !imp->acceptors.empty()) {
      continue;
    }
    if (error == asio::error::address_in_use) {
      return MakeError("redirect_unavailable", "The sign-in redirect address " + options.redirectUri +
                                                   " is not available: its port is in use by another program.");
    }
    if (error) {
      return MakeError("internal", "Cannot open the sign-in redirect listener: " + error.message() + ".");
    }
    imp->acceptors.push_back(std::move(acceptor));
  }
  boost::system::error_code error;
  imp->port = imp->acceptors.front()->local_endpoint(error).port();
  imp->redirectUri = options.redirectUri.empty()
                         ? "http://127.0.0.1:" + std::to_string(imp->port) + kDefaultCallbackPath
                         : options.redirectUri;
  return std::unique_ptr<RedirectListener>(new RedirectListener(std::move(imp)));
}

std::string RedirectListener::RedirectUri() const { return mImp->redirectUri; }

std::string RedirectListener::StartUri() const {
  boost::system::error_code error;
  const tcp::endpoint endpoint = mImp->acceptors.front()->local_endpoint(error);
  const std::string host =
      endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]" : endpoint.address().to_string();
  return "http://" + host + ":" + std::to_string(mImp->port) + kStartPrefix + mImp->startToken;
}

void RedirectListener::Start(const std::string& authorizationUrl, const std::string& expectedState,
                             const std::string& expectedIssuer, std::chrono::steady_clock::time_point deadline) {
  if (mImp->thread.joinable()) return;
  Imp* imp = mImp.get();
  imp->authorizationUrl = authorizationUrl;
  imp->expectedState = expectedState;
  imp->expectedIssuer = expectedIssuer;
  imp->deadlineTimer.expires_at(deadline);
  imp->deadlineTimer.async_wait([imp](beast::error_code error) {
    if (error || imp->phase != Imp::Phase::kWaiting) return;
    imp->SetCodeOutcome(MakeError("expired", "The browser sign-in was not completed in time."));
    imp->Conclude(RedirectPage::kTimedOut, std::string());
  });
  for (auto& acceptor : imp->acceptors) imp->Accept(*acceptor);
  imp->closed = false;
  imp->thread = std::thread([imp] {
    imp->io.run();
    imp->closed = true;
  });
}

Result<std::string> RedirectListener::WaitForCode() {
  std::unique_lock<std::mutex> lock(mImp->mutex);
  mImp->codeArrived.wait(lock, [this] { return mImp->codeOutcome.has_value(); });
  return *mImp->codeOutcome;
}

void RedirectListener::Conclude(const std::optional<Error>& failure) {
  asio::post(mImp->io, [imp = mImp.get(), failure] {
    if (!failure) {
      imp->Conclude(RedirectPage::kSignedIn, std::string());
    } else {
      imp->Conclude(PageForFailure(failure->code), failure->code);
    }
  });
}

void RedirectListener::Cancel() {
  asio::post(mImp->io, [imp = mImp.get()] {
    imp->SetCodeOutcome(MakeError("cancelled", "The sign-in was cancelled."));
    imp->Conclude(RedirectPage::kCancelled, std::string());
  });
}

bool RedirectListener::Closed() const { return mImp->closed; }

}  // namespace QzSSO::Oidc
