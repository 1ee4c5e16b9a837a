// Starts the tests' CONNECT proxy (tests/oidc/connect-proxy.mjs) on a free loopback port and asks it how
// many tunnels it carried.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "oidc/OidcProviderFixture.h"

namespace qzsso_test {

class ConnectProxy {
 public:
  ConnectProxy() {
    mChild = std::make_unique<detail::Child>(
        std::vector<std::string>{std::string(QZSSO_TEST_OIDC_DIR) + "/connect-proxy.mjs"}, "/dev/null");
    mAddress = mChild->ReadLine(std::chrono::seconds(20));
    if (mAddress.rfind("http://127.0.0.1:", 0) != 0) throw std::runtime_error("the test proxy did not start");
  }

  // "http://127.0.0.1:N", as a proxy setting.
  const std::string& Address() const { return mAddress; }

  // The targets ("127.0.0.1:port") of the tunnels carried so far, in order.
  std::vector<std::string> Tunnels() const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    const std::string url = mAddress + "/tunnels";
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &detail::CollectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("the test proxy did not answer");
    const Json::Value counted = detail::ParseJson(answer);
    std::vector<std::string> tunnels;
    for (const Json::Value& target : counted["targets"]) tunnels.push_back(target.asString());
    return tunnels;
  }

 private:
  std::unique_ptr<detail::Child> mChild;
  std::string mAddress;
};

}  // namespace qzsso_test
