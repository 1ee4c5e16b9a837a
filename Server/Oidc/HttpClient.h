// Requests to the provider over libcurl: bounded in time and size, no redirects followed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Server/Oidc/ProxyCredentials.h"
#include "Server/Oidc/Result.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Each request uses its own libcurl handle, so one client serves several threads at once. Proxies
// come from libcurl's usual environment variables. Errors: "timeout" when the provider did not
// answer within the timeout, "provider_unavailable" when it cannot be reached or the answer is
// too large; the message names the address without its query, never a body or a credential.
// A proxy that has credentials in proxyCredentials gets them (HTTP Basic or whatever the proxy
// asks for that libcurl offers).
class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout,
                      std::shared_ptr<const ProxyCredentials> proxyCredentials = nullptr);

  // bearerToken: sent as "Authorization: Bearer" when not empty.
  Result<HttpResponse> Get(const std::string& url, const std::string& bearerToken = {}) const;
  // An application/x-www-form-urlencoded POST; basicUser/basicPassword: HTTP Basic client
  // authentication (each form-encoded first, as OAuth requires) when basicUser is not empty.
  Result<HttpResponse> PostForm(const std::string& url, const Parameters& form, const std::string& basicUser = {},
                                const std::string& basicPassword = {}) const;

  std::chrono::milliseconds Timeout() const { return mTimeout; }

 private:
  Result<HttpResponse> Perform(const std::string& url, const std::string* postBody,
                               const std::vector<std::string>& headers) const;

  std::chrono::milliseconds mTimeout;
  std::shared_ptr<const ProxyCredentials> mProxyCredentials;
};

}  // namespace QzSSO::Oidc
