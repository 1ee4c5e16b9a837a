// Requests to the provider over libcurl: bounded in time and size, no redirects followed.
#include "Server/Oidc/HttpClient.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/HttpLoop.h"
#include "Shared/StdUtil/StdFileTrust.h"

namespace QzSSO::Oidc {

namespace {

// Discovery documents, key sets and token answers are a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;
constexpr const char* kCertificateProblem = "SSL certificate problem: ";
// How much longer than the timeout a blocking request waits for a busy loop to report.
constexpr std::chrono::seconds kLoopGrace{1};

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
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

using Certificates = std::vector<std::unique_ptr<X509, CertificateDeleter>>;

// Every certificate of a PEM file; an error text when there is none or the file cannot be read.
Certificates ReadCertificates(const std::string& path, std::string& error) {
  Certificates certificates;
  std::unique_ptr<BIO, BioDeleter> file(BIO_new_file(path.c_str(), "r"));
  if (!file) {
    error = "The ca_file " + path + " of the provider configuration cannot be read.";
  } else {
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
      certificates.emplace_back(certificate);
    }
    if (certificates.empty())
      error = "The ca_file " + path + " of the provider configuration holds no PEM certificate.";
  }
  ERR_clear_error();  // the end of the file reads as an error; it must not linger on this thread
  return certificates;
}

// libcurl calls this for each new TLS connection, after it has loaded the system's store.
CURLcode AddTrustedCertificates(CURL* /*handle*/, void* sslContext, void* userData) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (const auto& certificate : *static_cast<const Certificates*>(userData)) {
    X509_STORE_add_cert(store, certificate.get());  // one already in the system's store is no failure
  }
  ERR_clear_error();
  return CURLE_OK;
}

Error Unreachable(std::string code, std::string message) {
  Error error = MakeError(std::move(code), std::move(message));
  error.unreachable = true;
  return error;
}

std::string CertificateRefusal(CURL* curl, const std::string& where, const char* detail) {
  long verifyResult = 0;
  curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
  std::string reason = detail;
  const bool chainRefused = reason.rfind(kCertificateProblem, 0) == 0;
  if (chainRefused) reason.erase(0, std::char_traits<char>::length(kCertificateProblem));
  if (!chainRefused || verifyResult == X509_V_OK || verifyResult == X509_V_ERR_HOSTNAME_MISMATCH ||
      verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH) {
    // The chain was fine, so the check of the name refused it.
    return "The provider's certificate at " + where + " is not issued for its host name (" + reason + ").";
  }
  return "The provider's certificate at " + where + " is not trusted (" + reason +
         "); a private CA belongs in \"ca_file\" of the provider configuration.";
}

}  // namespace

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle handles keep their connections (and TLS sessions) open, so that the next request on the
// same provider reuses them instead of a new handshake. One handle serves one request at a time.
constexpr std::size_t kMaxIdleHandles = 4;

struct HttpClient::Imp {
  Certificates trusted;
  std::string trustError;  // set when ca_file cannot be used: every request then fails with it

  std::mutex idleMutex;
  std::vector<std::unique_ptr<CURL, EasyDeleter>> idle;

  std::unique_ptr<CURL, EasyDeleter> Take() {
    {
      std::lock_guard<std::mutex> lock(idleMutex);
      if (!idle.empty()) {
        std::unique_ptr<CURL, EasyDeleter> handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return std::unique_ptr<CURL, EasyDeleter>(curl_easy_init());
  }

  // Options go, connections stay.
  void GiveBack(std::unique_ptr<CURL, EasyDeleter> handle) {
    curl_easy_reset(handle.get());
    std::lock_guard<std::mutex> lock(idleMutex);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
  }
};

HttpClient::HttpClient(std::chrono::milliseconds timeout, std::shared_ptr<const ProxyCredentials> proxyCredentials)
    : HttpClient(HttpSettings{timeout, {}, {}, std::move(proxyCredentials)}) {}

HttpClient::HttpClient(HttpSettings settings) : mSettings(std::move(settings)), mImp(std::make_unique<Imp>()) {
  InitialiseCurlOnce();
  if (mSettings.caFile.empty()) return;
  // A CA that somebody else could have put there would let them stand in for the provider.
  namespace FileTrust = Quenthal::StdUtil::StdFileTrust;
  const FileTrust::Verdict verdict = FileTrust::CheckFile(mSettings.caFile);
  if (!verdict.trusted && !verdict.absent) {
    mImp->trustError = FileTrust::RefusalMessage(mSettings.caFile, verdict.reason);
    return;
  }
  mImp->trusted = ReadCertificates(mSettings.caFile, mImp->trustError);
}

HttpClient::~HttpClient() = default;

// One request: its handle and the buffers libcurl points into while it runs.
struct HttpClient::Transfer {
  std::unique_ptr<CURL, EasyDeleter> handle;
  std::unique_ptr<curl_slist, ListDeleter> headerList;
  std::string url;
  std::string postBody;
  Body body;
  char detail[CURL_ERROR_SIZE] = {};
  long timeoutMs = 0;
};

Result<HttpResponse> HttpClient::Get(const std::string& url, const std::string& bearerToken) const {
  return Perform(url, nullptr, GetHeaders(bearerToken));
}

Result<HttpResponse> HttpClient::PostForm(const std::string& url, const Parameters& form, const std::string& basicUser,
                                          const std::string& basicPassword) const {
  const std::string body = EncodeParameters(form);
  return Perform(url, &body, PostHeaders(basicUser, basicPassword));
}

void HttpClient::GetOn(const std::string& url, const std::string& bearerToken, ResponseDone done) const {
  PerformOn(url, nullptr, GetHeaders(bearerToken), std::move(done));
}

void HttpClient::PostFormOn(const std::string& url, const Parameters& form, const std::string& basicUser,
                            const std::string& basicPassword, ResponseDone done) const {
  const std::string body = EncodeParameters(form);
  PerformOn(url, &body, PostHeaders(basicUser, basicPassword), std::move(done));
}

Result<HttpResponse> HttpClient::Perform(const std::string& url, const std::string* postBody,
                                         const std::vector<std::string>& headers) const {
  if (mSettings.loop == nullptr) {
    std::unique_ptr<Transfer> transfer;
    if (std::optional<Error> refused = Prepare(url, postBody, headers, transfer)) return *refused;
    return Finish(*transfer, curl_easy_perform(transfer->handle.get()));
  }
  // A promise the loop drops unkept when it ends first, so that the wait ends then too.
  auto answer = std::make_shared<std::promise<Result<HttpResponse>>>();
  std::future<Result<HttpResponse>> answered = answer->get_future();
  std::optional<std::string> body;
  if (postBody != nullptr) body = *postBody;
  mSettings.loop->Later([this, url, body, headers, answer] {
    PerformOn(url, body ? &*body : nullptr, headers,
              [answer](Result<HttpResponse> response) { answer->set_value(std::move(response)); });
  });
  answer.reset();
  const std::string where = UrlForMessages(url);
  if (answered.wait_for(mSettings.timeout + kLoopGrace) != std::future_status::ready) {
    return Unreachable("timeout", "The provider at " + where + " did not answer within " +
                                      std::to_string(mSettings.timeout.count()) + " ms.");
  }
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return MakeError("provider_unavailable",
                     "The request to the provider at " + where + " was given up: the server is stopping.");
  }
}

std::vector<std::string> HttpClient::GetHeaders(const std::string& bearerToken) {
  std::vector<std::string> headers{"Accept: application/json"};
  if (!bearerToken.empty()) headers.push_back("Authorization: Bearer " + bearerToken);
  return headers;
}

std::vector<std::string> HttpClient::PostHeaders(const std::string& basicUser, const std::string& basicPassword) {
  std::vector<std::string> headers{"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"};
  if (!basicUser.empty()) {
    headers.push_back("Authorization: Basic " +
                      Base64Encode(PercentEncode(basicUser) + ":" + PercentEncode(basicPassword)));
  }
  return headers;
}

void HttpClient::PerformOn(const std::string& url, const std::string* postBody, const std::vector<std::string>& headers,
                           ResponseDone done) const {
  std::unique_ptr<Transfer> prepared;
  if (std::optional<Error> refused = Prepare(url, postBody, headers, prepared)) {
    mSettings.loop->Later([done = std::move(done), error = std::move(*refused)] { done(error); });
    return;
  }
  // Shared, so that the transfer is freed with the loop's handler when the loop ends first.
  std::shared_ptr<Transfer> transfer(std::move(prepared));
  CURL* handle = transfer->handle.get();
  mSettings.loop->Start(handle, [this, transfer, done = std::move(done)](int code) { done(Finish(*transfer, code)); });
}

std::optional<Error> HttpClient::Prepare(const std::string& url, const std::string* postBody,
                                         const std::vector<std::string>& headers,
                                         std::unique_ptr<Transfer>& transfer) const {
  if (!mImp->trustError.empty()) return MakeError("provider_unavailable", mImp->trustError);
  transfer = std::make_unique<Transfer>();
  transfer->handle = mImp->Take();
  if (!transfer->handle) return MakeError("internal", "Cannot create an HTTP request.");
  for (const std::string& header : headers) {
    curl_slist* extended = curl_slist_append(transfer->headerList.get(), header.c_str());
    if (extended == nullptr) return MakeError("internal", "Cannot create an HTTP request.");
    transfer->headerList.release();
    transfer->headerList.reset(extended);
  }
  transfer->url = url;
  transfer->timeoutMs = static_cast<long>(mSettings.timeout.count());
  CURL* curl = transfer->handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name resolution
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, transfer->timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(transfer->timeoutMs, 5000L));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer->headerList.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer->body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->detail);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "QzSSO-v2");
  if (!mImp->trusted.empty()) {
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddTrustedCertificates) != CURLE_OK) {
      return MakeError("provider_unavailable", "This libcurl cannot add the ca_file of the provider configuration.");
    }
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &mImp->trusted);
  }
  if (!mSettings.proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, mSettings.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");  // the configured proxy is meant for this very provider
  }
  std::optional<ProxyCredential> proxyCredential;
  if (mSettings.proxyCredentials && !mSettings.proxyCredentials->Empty()) {
    const std::optional<std::pair<std::string, int>> proxy =
        mSettings.proxy.empty() ? EnvironmentProxyFor(url) : ProxyHostPort(mSettings.proxy);
    if (proxy) proxyCredential = mSettings.proxyCredentials->Find(proxy->first, proxy->second);
  }
  if (proxyCredential) {  // libcurl keeps copies of the texts
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyCredential->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyCredential->password.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  if (postBody != nullptr) {
    transfer->postBody = *postBody;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer->postBody.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->postBody.size()));
  }
  return std::nullopt;
}

Result<HttpResponse> HttpClient::Finish(Transfer& transfer, int curlCode) const {
  const auto code = static_cast<CURLcode>(curlCode);
  // Back to the idle ones on every way out, before the buffers it points to go.
  struct Return {
    Imp& imp;
    std::unique_ptr<CURL, EasyDeleter>& handle;
    ~Return() { imp.GiveBack(std::move(handle)); }
  } giveBack{*mImp, transfer.handle};
  CURL* curl = transfer.handle.get();
  const std::string where = UrlForMessages(transfer.url);
  const char* detail = transfer.detail;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return Unreachable("timeout", "The provider at " + where + " did not answer within " +
                                      std::to_string(transfer.timeoutMs) + " ms.");
  }
  if (transfer.body.tooLarge) return MakeError("provider_unavailable", "The answer from " + where + " is too large.");
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    return MakeError("provider_unavailable", CertificateRefusal(curl, where, detail[0] != 0 ? detail : "refused"));
  }
  if (code != CURLE_OK) {
    return Unreachable("provider_unavailable", "Cannot reach the provider at " + where + ": " +
                                                   (detail[0] != 0 ? detail : curl_easy_strerror(code)) + ".");
  }
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body.text);
  return response;
}

}  // namespace QzSSO::Oidc
