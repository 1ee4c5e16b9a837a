// The loopback redirect listener of the browser sign-in: 127.0.0.1, an ephemeral port, one valid
// redirect, then closed.
#pragma once

#include <chrono>
#include <memory>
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
                                  const std::string& expectedIssuer);

class RedirectListener {
 public:
  // Binds 127.0.0.1 on a port the system picks. Error code "internal" when it cannot.
  static Result<std::unique_ptr<RedirectListener>> Open();
  ~RedirectListener();
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  std::string RedirectUri() const;  // http://127.0.0.1:<port>/callback

  // Serves the browser on the calling thread until the first valid redirect (its code), a provider
  // error ("access_denied" or "provider_error"), the deadline ("expired") or Cancel ("cancelled").
  // Closes the listening socket before it returns; call it once.
  Result<std::string> Serve(const std::string& expectedState, const std::string& expectedIssuer,
                            std::chrono::steady_clock::time_point deadline);

  // From any thread, before or during Serve.
  void Cancel();

  struct Imp;  // public only so that the connections in the source file can reach it

 private:
  explicit RedirectListener(std::unique_ptr<Imp> imp);
  std::unique_ptr<Imp> mImp;
};

}  // namespace QzSSO::Oidc
