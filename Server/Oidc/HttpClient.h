// Requests to the provider over libcurl: bounded in time and size, no redirects followed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Server/Oidc/ProxyCredentials.h"
#include "Server/Oidc/Result.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {

class HttpLoop;

// libcurl's set-up for the process; every user of libcurl here calls it before anything else.
void InitialiseCurlOnce();

struct HttpResponse {
  long status = 0;
  std::string body;
};

// How the provider is reached, from provider.json and the session.
struct HttpSettings {
  std::chrono::milliseconds timeout{10000};
  // PEM certificates trusted in addition to the system's store; empty for the system's alone. A
  // file that others could have written is refused: every request then fails, naming it.
  std::string caFile;
  // A proxy for every request, no_proxy notwithstanding; empty: libcurl's usual environment
  // variables (https_proxy, http_proxy, no_proxy) decide.
  std::string proxy;
  // Credentials for the proxy in use (the configured one, else the environment's), by its host and
  // port; none when null.
  std::shared_ptr<const ProxyCredentials> proxyCredentials;
  // The event loop that carries every request, so that they all share its connections; null: each
  // blocking request runs on its caller's thread. With a loop, a blocking request waits for it (at
  // most the timeout and a second; given up when the loop ends): never make one on the loop's
  // thread. No request may start once the loop has ended, and the loop must not run any more once
  // the client has ended.
  HttpLoop* loop = nullptr;
};

// Thread-safe: one client serves several threads at once, and keeps connections to the provider
// alive between requests. Errors: "timeout" when the provider did not answer within the timeout,
// "provider_unavailable" when it cannot be reached, its certificate is refused or the answer is too
// large; the message names the address without its query, never a body or a credential. A proxy
// that has credentials gets them (HTTP Basic or whatever the proxy asks for that libcurl offers).
class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout,
                      std::shared_ptr<const ProxyCredentials> proxyCredentials = nullptr);
  explicit HttpClient(HttpSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // bearerToken: sent as "Authorization: Bearer" when not empty.
  Result<HttpResponse> Get(const std::string& url, const std::string& bearerToken = {}) const;
  // An application/x-www-form-urlencoded POST; basicUser/basicPassword: HTTP Basic client
  // authentication (each form-encoded first, as OAuth requires) when basicUser is not empty.
  Result<HttpResponse> PostForm(const std::string& url, const Parameters& form, const std::string& basicUser = {},
                                const std::string& basicPassword = {}) const;

  // The same requests without blocking, on the loop's thread, where done gets the same outcomes
  // (never from within the call). Only for a client with a loop, and only on the loop's thread.
  using ResponseDone = std::function<void(Result<HttpResponse> response)>;
  HttpLoop* Loop() const { return mSettings.loop; }
  void GetOn(const std::string& url, const std::string& bearerToken, ResponseDone done) const;
  void PostFormOn(const std::string& url, const Parameters& form, const std::string& basicUser,
                  const std::string& basicPassword, ResponseDone done) const;

  std::chrono::milliseconds Timeout() const { return mSettings.timeout; }

 private:
  struct Imp;
  struct Transfer;

  static std::vector<std::string> GetHeaders(const std::string& bearerToken);
  static std::vector<std::string> PostHeaders(const std::string& basicUser, const std::string& basicPassword);
  // A handle with every option set in transfer; an error when the request cannot be made at all.
  std::optional<Error> Prepare(const std::string& url, const std::string* postBody,
                               const std::vector<std::string>& headers, std::unique_ptr<Transfer>& transfer) const;
  void PerformOn(const std::string& url, const std::string* postBody, const std::vector<std::string>& headers,
                 ResponseDone done) const;
  Result<HttpResponse> Perform(const std::string& url, const std::string* postBody,
                               const std::vector<std::string>& headers) const;
  // The outcome of a transfer that ran; its handle goes back to the idle ones.
  Result<HttpResponse> Finish(Transfer& transfer, int curlCode) const;

  HttpSettings mSettings;
  std::unique_ptr<Imp> mImp;
};

}  // namespace QzSSO::Oidc
