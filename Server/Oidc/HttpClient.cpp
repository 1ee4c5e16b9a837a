// Requests to the provider over libcurl: bounded in time and size, no redirects followed.
#include "Server/Oidc/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Server/Oidc/Base64Url.h"

namespace QzSSO::Oidc {

namespace {

// Discovery documents, key sets and token answers are a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

struct Body {
  std::string text;
  bool tooLarge = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* body = static_cast<Body*>(userData);
  const std::size_t bytes = size * count;
  if (body->text.size() + bytes > kMaxBodyBytes) {
    body->tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  body->text.append(data, bytes);
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeout, std::shared_ptr<const ProxyCredentials> proxyCredentials)
    : mTimeout(timeout), mProxyCredentials(std::move(proxyCredentials)) {
  InitialiseCurlOnce();
}

Result<HttpResponse> HttpClient::Get(const std::string& url, const std::string& bearerToken) const {
  std::vector<std::string> headers{"Accept: application/json"};
  if (!bearerToken.empty()) headers.push_back("Authorization: Bearer " + bearerToken);
  return Perform(url, nullptr, headers);
}

Result<HttpResponse> HttpClient::PostForm(const std::string& url, const Parameters& form, const std::string& basicUser,
                                          const std::string& basicPassword) const {
  std::vector<std::string> headers{"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"};
  if (!basicUser.empty()) {
    headers.push_back("Authorization: Basic " +
                      Base64Encode(PercentEncode(basicUser) + ":" + PercentEncode(basicPassword)));
  }
  const std::string body = EncodeParameters(form);
  return Perform(url, &body, headers);
}

Result<HttpResponse> HttpClient::Perform(const std::string& url, const std::string* postBody,
                                         const std::vector<std::string>& headers) const {
  const std::string where = UrlForMessages(url);
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return MakeError("internal", "Cannot create an HTTP request.");
  std::unique_ptr<curl_slist, ListDeleter> headerList;
  for (const std::string& header : headers) {
    curl_slist* extended = curl_slist_append(headerList.get(), header.c_str());
    if (extended == nullptr) return MakeError("internal", "Cannot create an HTTP request.");
    headerList.release();
    headerList.reset(extended);
  }
  Body body;
  const long timeoutMs = static_cast<long>(mTimeout.count());
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name resolution
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 5000L));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "QzSSO-v2");
  std::optional<ProxyCredential> proxyCredential;
  if (mProxyCredentials && !mProxyCredentials->Empty()) {
    if (const std::optional<std::pair<std::string, int>> proxy = EnvironmentProxyFor(url)) {
      proxyCredential = mProxyCredentials->Find(proxy->first, proxy->second);
    }
  }
  if (proxyCredential) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyCredential->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyCredential->password.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  if (postBody != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return MakeError("timeout",
                     "The provider at " + where + " did not answer within " + std::to_string(timeoutMs) + " ms.");
  }
  if (body.tooLarge) return MakeError("provider_unavailable", "The answer from " + where + " is too large.");
  if (code != CURLE_OK) {
    return MakeError("provider_unavailable",
                     "Cannot reach the provider at " + where + ": " + curl_easy_strerror(code) + ".");
  }
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(body.text);
  return response;
}

}  // namespace QzSSO::Oidc
