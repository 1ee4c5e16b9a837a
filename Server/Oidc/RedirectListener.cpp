// The loopback redirect listener of the browser sign-in: 127.0.0.1, an ephemeral port, one valid
// redirect, then closed.
#include "Server/Oidc/RedirectListener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <set>

#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr const char* kCallbackPath = "/callback";
constexpr int kMaxConnections = 8;
constexpr auto kConnectionTimeout = std::chrono::seconds(10);

const char* const kPageSignedIn =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
    "<body><p>You are signed in. You can close this window.</p></body></html>";
const char* const kPageRefused =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign-in refused</title></head>"
    "<body><p>The sign-in was not completed. You can close this window.</p></body></html>";
const char* const kPageWrongState =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Unknown sign-in</title></head>"
    "<body><p>This answer does not belong to the pending sign-in.</p></body></html>";
const char* const kPageNotFound = "Not found";

// The error code from the query, as far as it looks like one: it goes into logs.
std::string Printable(const std::string& code) {
  if (code.empty() || code.size() > 64) return "(unreadable)";
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return "(unreadable)";
  }
  return code;
}

}  // namespace

RedirectParse ParseRedirectTarget(const std::string& target, const std::string& expectedState,
                                  const std::string& expectedIssuer) {
  RedirectParse parse;
  const std::size_t question = target.find('?');
  if (target.substr(0, question) != kCallbackPath) return parse;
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

struct RedirectListener::Imp {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer deadlineTimer{io};
  std::string expectedState;
  std::string expectedIssuer;
  std::optional<Result<std::string>> outcome;
  int openConnections = 0;
  std::set<beast::tcp_stream*> reading;  // connections still waiting for their request
  bool served = false;

  // Closes everything but the page being written, so that Serve returns at once, even when a
  // browser keeps speculative connections open.
  void Finish(Result<std::string> result) {
    if (outcome) return;
    outcome.emplace(std::move(result));
    boost::system::error_code ignored;
    acceptor.close(ignored);
    deadlineTimer.cancel();
    for (beast::tcp_stream* stream : reading) stream->socket().close(ignored);
    reading.clear();
  }

  void Accept();
  void Handle(tcp::socket socket);
};

namespace {

// One browser connection: reads one request, answers it, closes.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(tcp::socket socket, RedirectListener::Imp& owner) : mStream(std::move(socket)), mOwner(owner) {
    mParser.header_limit(8 * 1024);
    mParser.body_limit(1024);
  }

  void Start() {
    mOwner.reading.insert(&mStream);
    mStream.expires_after(kConnectionTimeout);
    http::async_read(mStream, mBuffer, mParser,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
  }

  ~Exchange() {
    mOwner.reading.erase(&mStream);
    --mOwner.openConnections;
  }

 private:
  void OnRead(beast::error_code error) {
    mOwner.reading.erase(&mStream);
    if (error) return;
    const auto& request = mParser.get();
    http::status status = http::status::not_found;
    const char* page = kPageNotFound;
    if (request.method() == http::verb::get && !mOwner.outcome) {
      const RedirectParse parse =
          ParseRedirectTarget(std::string(request.target()), mOwner.expectedState, mOwner.expectedIssuer);
      switch (parse.verdict) {
        case RedirectVerdict::kNotOurs:
          break;
        case RedirectVerdict::kWrongState:
          status = http::status::bad_request;
          page = kPageWrongState;
          break;
        case RedirectVerdict::kCode:
          status = http::status::ok;
          page = kPageSignedIn;
          mOwner.Finish(parse.code);
          break;
        case RedirectVerdict::kError:
          status = http::status::ok;
          page = kPageRefused;
          mOwner.Finish(parse.error == "access_denied"
                            ? MakeError("access_denied", "The sign-in was refused at the provider.")
                            : MakeError("provider_error", "The provider ended the sign-in with the error " +
                                                              Printable(parse.error) + "."));
          break;
      }
    }
    mResponse.result(status);
    mResponse.version(request.version());
    mResponse.set(http::field::content_type,
                  status == http::status::not_found ? "text/plain" : "text/html; charset=utf-8");
    mResponse.set(http::field::cache_control, "no-store");
    mResponse.set(http::field::connection, "close");
    mResponse.body() = page;
    mResponse.prepare_payload();
    http::async_write(mStream, mResponse, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->mStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  beast::tcp_stream mStream;
  RedirectListener::Imp& mOwner;
  beast::flat_buffer mBuffer;
  http::request_parser<http::string_body> mParser;
  http::response<http::string_body> mResponse;
};

}  // namespace

void RedirectListener::Imp::Accept() {
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error || outcome) return;
    Handle(std::move(socket));
    Accept();
  });
}

void RedirectListener::Imp::Handle(tcp::socket socket) {
  if (openConnections >= kMaxConnections) return;  // the socket closes as it goes out of scope
  ++openConnections;
  std::make_shared<Exchange>(std::move(socket), *this)->Start();
}

RedirectListener::RedirectListener(std::unique_ptr<Imp> imp) : mImp(std::move(imp)) {}
RedirectListener::~RedirectListener() = default;

Result<std::unique_ptr<RedirectListener>> RedirectListener::Open() {
  auto imp = std::make_unique<Imp>();
  boost::system::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  imp->acceptor.open(endpoint.protocol(), error);
  if (!error) imp->acceptor.bind(endpoint, error);
  if (!error) imp->acceptor.listen(kMaxConnections, error);
  if (error) return MakeError("internal", "Cannot open the sign-in redirect listener: " + error.message() + ".");
  return std::unique_ptr<RedirectListener>(new RedirectListener(std::move(imp)));
}

std::string RedirectListener::RedirectUri() const {
  boost::system::error_code error;
  const auto port = mImp->acceptor.local_endpoint(error).port();
  return "http://127.0.0.1:" + std::to_string(port) + kCallbackPath;
}

Result<std::string> RedirectListener::Serve(const std::string& expectedState, const std::string& expectedIssuer,
                                            std::chrono::steady_clock::time_point deadline) {
  if (mImp->served) return MakeError("internal", "The redirect listener has already served.");
  mImp->served = true;
  mImp->expectedState = expectedState;
  mImp->expectedIssuer = expectedIssuer;
  mImp->deadlineTimer.expires_at(deadline);
  mImp->deadlineTimer.async_wait([imp = mImp.get()](beast::error_code error) {
    if (!error) imp->Finish(MakeError("expired", "The browser sign-in was not completed in time."));
  });
  mImp->Accept();
  // Runs until the outcome is set and the last page has been written: every handler completes
  // here, so no connection outlives the call.
  mImp->io.run();
  boost::system::error_code ignored;
  mImp->acceptor.close(ignored);
  if (!mImp->outcome) return MakeError("internal", "The redirect listener stopped without an outcome.");
  return *mImp->outcome;
}

void RedirectListener::Cancel() {
  asio::post(mImp->io, [imp = mImp.get()] { imp->Finish(MakeError("cancelled", "The sign-in was cancelled.")); });
}

}  // namespace QzSSO::Oidc
