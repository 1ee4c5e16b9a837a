// Proxy credentials per host and port, and which proxy libcurl will use for an address.
#include "Server/Oidc/ProxyCredentials.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

namespace QzSSO::Oidc {

namespace {

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  return text;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The URL part as text; "" when absent.
std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::string();
  std::string copy(text);
  curl_free(text);
  return copy;
}

const char* Variable(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if ((value == nullptr || *value == '\0') && upper != nullptr) value = std::getenv(upper);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::string LoweredHost(std::string host) { return Lowered(std::move(host)); }

void ProxyCredentials::Set(const std::string& host, int port, ProxyCredential credential) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCredentials[{Lowered(host), port}] = std::move(credential);
}

std::optional<ProxyCredential> ProxyCredentials::Find(const std::string& host, int port) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto found = mCredentials.find({Lowered(host), port});
  if (found == mCredentials.end()) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, int>> ProxyCredentials::Hosts() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<std::pair<std::string, int>> hosts;
  for (const auto& entry : mCredentials) hosts.push_back(entry.first);
  return hosts;
}

bool ProxyCredentials::Empty() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCredentials.empty();
}

void ProxyCredentials::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mCredentials.clear();
}

std::optional<std::pair<std::string, int>> ProxyHostPort(const std::string& proxyUrl) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || proxyUrl.empty() ||
      curl_url_set(url.get(), CURLUPART_URL, proxyUrl.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  const std::string host = Part(url.get(), CURLUPART_HOST);
  if (host.empty()) return std::nullopt;
  const std::string port = Part(url.get(), CURLUPART_PORT);
  const int defaultPort = Lowered(Part(url.get(), CURLUPART_SCHEME)) == "https" ? 443 : 1080;
  return std::make_pair(Lowered(host), port.empty() ? defaultPort : std::atoi(port.c_str()));
}

std::optional<std::pair<std::string, int>> EnvironmentProxyFor(const std::string& url) {
  const bool secure = Lowered(url.substr(0, 8)) == "https://";
  // libcurl reads http_proxy in lower case only, against a CGI program's HTTP_PROXY header.
  const char* proxy = secure ? Variable("https_proxy", "HTTPS_PROXY") : Variable("http_proxy", nullptr);
  if (proxy == nullptr) proxy = Variable("all_proxy", "ALL_PROXY");
  if (proxy == nullptr) return std::nullopt;
  return ProxyHostPort(proxy);
}

}  // namespace QzSSO::Oidc
