// The loopback listener of the browser sign-in: the one-time start address that sends the browser
// to the provider, the redirect back with its code, and the page that tells the person the outcome.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Server/Oidc/Result.h"

namespace QzSSO::Oidc {

enum class RedirectVerdict {
  kNotOurs,     // another path (a favicon, a stray request): 404, keep waiting
  kWrongState,  // no or another state: 400, keep waiting, since anyone on the machine can send one
  kCode,        // our state and a code: the sign-in goes on
  kError,       // our state and an error from the provider: the sign-in ends
};

struct RedirectParse {
  RedirectVerdict verdict = RedirectVerdict::kNotOurs;
  std::string code;
  std::string error;  // the provider's error code, or "issuer_mismatch"
};

// target: the HTTP request target ("/callback?code=...&state=..."). expectedIssuer: compared with
// an "iss" parameter when the redirect carries one (a redirect from another provider is an error).
RedirectParse ParseRedirectTarget(const std::string& target, const std::string& expectedState,
                                  const std::string& expectedIssuer, const std::string& callbackPath = "/callback");

// A configured exact redirect address: http, host 127.0.0.1, [::1] or localhost, an explicit port,
// a path, no query or fragment. False with the reason otherwise.
struct LoopbackRedirect {
  std::string host;  // as written, without brackets
  unsigned port = 0;
  std::string path;
};
bool ParseLoopbackRedirect(const std::string& uri, LoopbackRedirect& parsed, std::string& why);

struct RedirectOptions {
  std::string redirectUri;  // exact address to bind; empty: 127.0.0.1, a port the system picks, /callback
  std::string application;  // named on the pages
  std::function<void(const std::string&)> log;     // the listener's own messages (no secrets in them)
  std::chrono::milliseconds exchangeLimit{30000};  // how long the redirect's page waits for Conclude
  std::chrono::milliseconds linger{60000};         // how long reloads are answered after the outcome
};

class RedirectListener {
 public:
  // Binds the address (127.0.0.1 and ::1 for localhost). "redirect_unavailable" when the port is
  // taken (the message names the address), "internal" for anything else.
  static Result<std::unique_ptr<RedirectListener>> Open(const RedirectOptions& options);
  ~RedirectListener();  // stops serving at once and joins the listener's thread
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  std::string RedirectUri() const;
  // http://127.0.0.1:<port>/start/<random>: answered once, by a redirect to the authorization
  // address, so that the address with its state is never on a command line.
  std::string StartUri() const;

  // Serves on the listener's own thread from now until the linger time after the outcome. Only
  // connections from processes of this process's user are served; others are closed. Call once.
  void Start(const std::string& authorizationUrl, const std::string& expectedState, const std::string& expectedIssuer,
             std::chrono::steady_clock::time_point deadline);

  // Blocks until the redirect brings a code, or the sign-in ended without one: "access_denied",
  // "provider_error", "expired" (the deadline) or "cancelled". When it returns a code, the
  // browser's request is held until Conclude (at most exchangeLimit).
  Result<std::string> WaitForCode();

  // The sign-in's outcome after the code: nullopt for signed in, else the failure. The held
  // request and every later one get the matching page. Later calls change nothing.
  void Conclude(const std::optional<Error>& failure);

  // From any thread: ends a sign-in that has no outcome yet as cancelled.
  void Cancel();

  // True once the listener has stopped serving (the linger time is over, or it was never started).
  bool Closed() const;

  struct Imp;  // public only so that the connections in the source file can reach it

 private:
  explicit RedirectListener(std::unique_ptr<Imp> imp);
  std::unique_ptr<Imp> mImp;
};

}  // namespace QzSSO::Oidc
