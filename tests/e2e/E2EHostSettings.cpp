// The end-to-end host's setting steps: the plug-in's addresses, entitlements, paths, schedules,
// configuration JSON, events, account settings and proxy credentials through the public API.
#include "E2EHostSettings.h"

#include <QzSSOServices/QzSSOServices.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "E2EHostText.h"

namespace qzsso_e2e_host {

namespace {

using namespace Quenthal::WebServices;
using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::WebServicesUI::WebServicesUIManager;

// Prints each UI event at once (a test may be waiting for it while the call runs), and a line of
// its own for an event that came on another thread than the host's, where the UI calls run.
class PrintingUIObserver : public Quenthal::WebServicesUI::IWebServicesUIObserver {
 public:
  // Called by the UI manager for each event while the observer is registered. Null details print
  // as empty text, so the line keeps its shape of a number, a space and the rest.
  void OnWebServicesUIEvent(std::int32_t event, const wchar_t* details) override {
    if (std::this_thread::get_id() != mHostThread) std::printf("ui_event_off_thread=%d\n", event);
    std::printf("ui_event=%d %s\n", event, Narrow(details != nullptr ? details : L"").c_str());
    // Standard output is fully buffered when it goes to a pipe, so without this flush a test
    // waiting for the line would see it only once the buffer filled or the host ended.
    std::fflush(stdout);
  }

 private:
  // Taken when the observer is built, so the thread that runs the ui-observer step is the one each
  // event is compared with.
  const std::thread::id mHostThread = std::this_thread::get_id();
};

// Owns the observer while the UI manager holds only a plain pointer to it. Being non-null also
// tells EndSettingsSteps that there is something to end.
std::unique_ptr<PrintingUIObserver> gUIObserver;

// The text after the first `count` separators of the step.
std::string Rest(const std::string& step, int count) {
  std::string::size_type position = 0;
  for (int index = 0; index < count && position != std::string::npos; ++index) {
    position = step.find(':', position);
    if (position != std::string::npos) ++position;
  }
  return position == std::string::npos ? std::string() : step.substr(position);
}

Server ServerOf(const std::string& name) { return SSOClientPrivate::ServerNameToServer(Widen(name)); }

// Takes over the array a call handed out: the text is copied, then the array is freed, so the
// caller must not touch the pointer afterwards. "none" marks a pointer left null, which an empty
// text would not show.
std::string Details(wchar_t* details) {
  if (details == nullptr) return "none";
  const std::string text = Narrow(details);
  delete[] details;
  return text;
}

std::string Field(int (WebServicesConfiguration::*get)(wchar_t*, int) const, const WebServicesConfiguration& record) {
  // Zeroed first, so a getter that writes nothing reads as empty text.
  wchar_t buffer[256] = {};
  (record.*get)(buffer, 256);
  return Narrow(buffer);
}

bool ConfigurationJson() {
  WebServicesConfiguration original;
  original.SetServer(kServerStaging);
  original.SetConsumerKey(L"host-key");
  // A non-ASCII letter and quotation marks, so the round trip depends on both encoding and
  // escaping.
  original.SetProductLineCode(L"Caf\u00e9 \"quoted\"");
  original.SetOAuth2AccessTokenScope(L"openid api.read");
  const std::string json = SSOClientPrivate::ToJsonString(&original);
  std::printf("config_json=%s\n", json.c_str());
  WebServicesConfiguration copy;
  const int read = SSOClientPrivate::FromJsonString(&copy, json);
  const bool equal = SSOClientPrivate::Equals(original, copy);
  std::printf("config_read=%d config_equal=%d config_copy_product=%s config_copy_server=%d\n", read, equal ? 1 : 0,
              Field(&WebServicesConfiguration::GetProductLineCode, copy).c_str(), copy.GetServer());
  // One changed field is enough to show whether Equals looks beyond the fields set above.
  copy.SetFeatureName(L"other");
  std::printf("config_equal_after_change=%d\n", SSOClientPrivate::Equals(original, copy) ? 1 : 0);
  WebServicesConfiguration untouched;
  // The same record goes through all four bad texts below, so config_kept prints "kept" only if
  // none of them altered the key.
  untouched.SetConsumerKey(L"kept");
  const int refused = SSOClientPrivate::FromJsonString(&untouched, "{\"ConsumerKey\": 7}");
  const int notJson = SSOClientPrivate::FromJsonString(&untouched, "not json");
  // Nesting deeper than the JSON reader's stack makes it throw: a refusal all the same.
  const int deep = SSOClientPrivate::FromJsonString(&untouched, "{\"a\":" + std::string(100000, '[') + "}");
  // Latin-1, not UTF-8: no JSON text, whatever a lenient reader makes of it.
  const int notUtf8 = SSOClientPrivate::FromJsonString(&untouched, "{\"ConsumerKey\": \"caf\xe9\"}");
  std::printf("config_wrong_kind=%d config_not_json=%d config_deep=%d config_not_utf8=%d config_kept=%s\n", refused,
              notJson, deep, notUtf8, Field(&WebServicesConfiguration::GetConsumerKey, untouched).c_str());
  // Only the round trip decides the step. The results for the bad texts are just printed, for the
  // test to judge.
  return read == 1 && equal;
}

}  // namespace

bool RunSettingsStep(const std::string& step, WebServicesManager& manager, bool& ok) {
  // Split returns at least one part even for an empty step, so parts[0] exists. A known name with
  // the wrong number of parts matches no branch and ends in the final false, as "url" without a
  // name does.
  const std::vector<std::string> parts = Split(step, ':');
  const std::string& name = parts[0];
  if (name == "entitlement" && parts.size() == 2) {
    const std::wstring service = Widen(parts[1]);
    const int plain = manager.GetServiceEntitlement(service.c_str());
    // Starts null so that a call that sets nothing prints "none". The call stands in its own
    // statement because the arguments of one printf have no fixed order of evaluation, and Details
    // must run after it.
    wchar_t* details = nullptr;
    const int withDetails = manager.GetServiceEntitlement(service.c_str(), details);
    std::printf("entitlement=%d entitlement_again=%d entitlement_details=%s\n", plain, withDetails,
                Details(details).c_str());
    wchar_t* extended = nullptr;
    const int extendedLength = manager.GetServiceEntitlementEx(service.c_str(), extended);
    std::printf("entitlement_ex=%d entitlement_ex_details=%s\n", extendedLength, Details(extended).c_str());
    ok = true;
  } else if (name == "entitlements") {
    wchar_t* details = nullptr;
    const int length = manager.GetServiceEntitlementEx(details);
    std::printf("entitlements_ex=%d entitlements_details=%s\n", length, Details(details).c_str());
    ok = true;
  } else if (name == "url" && parts.size() == 2) {
    std::printf("url_%s=%s\n", parts[1].c_str(), Narrow(SSOClientPrivate::GetUrl(Widen(parts[1]))).c_str());
    ok = true;
  } else if (name == "url-code" && parts.size() == 2) {
    // atoi turns text that is no number into 0, so such a step asks for code 0.
    const auto code = static_cast<WebServicesUrlCode>(std::atoi(parts[1].c_str()));
    wchar_t buffer[2048] = {};
    // The same code is asked through the manager and through SSOClientPrivate, and both answers
    // are printed for comparison.
    const int length = manager.GetUrl(code, buffer, 2048);
    std::printf("url_code_%s=%s url_code_%s_length=%d private_url_code_%s=%s\n", parts[1].c_str(),
                Narrow(buffer).c_str(), parts[1].c_str(), length, parts[1].c_str(),
                Narrow(SSOClientPrivate::GetUrl(code)).c_str());
    ok = true;
  } else if (name == "url-override" && parts.size() >= 3) {
    // The addresses contain colons, so the step may have more than three parts and the list is
    // taken whole from behind the second colon. Commas then part the entries, so an address here
    // cannot contain one.
    std::map<std::wstring, std::wstring> overrides;
    for (const std::string& entry : Split(Rest(step, 2), ',')) {
      const std::string::size_type equals = entry.find('=');
      if (equals != std::string::npos) overrides[Widen(entry.substr(0, equals))] = Widen(entry.substr(equals + 1));
    }
    const int result = SSOClientPrivate::SetUrlOverrides(ServerOf(parts[1]), overrides);
    std::printf("url_override=%d\n", result);
    ok = true;
  } else if (name == "url-overrides" && parts.size() == 2) {
    std::string listed;
    for (const auto& [key, value] : SSOClientPrivate::GetUrlOverrides(ServerOf(parts[1]))) {
      listed += (listed.empty() ? "" : ",") + Narrow(key) + "=" + Narrow(value);
    }
    std::printf("url_overrides_%s=%s\n", parts[1].c_str(), listed.c_str());
    ok = true;
  } else if (name == "clear-url-overrides" && parts.size() == 2) {
    ok = SSOClientPrivate::ClearUrlOverrides(ServerOf(parts[1])) == 1;
  } else if (name == "set-server" && parts.size() == 2) {
    // Takes the server's number, where the override steps take its name. The server is read back
    // after the call, so the line shows what took effect even if the result reports a refusal.
    const int result = manager.SetServer(static_cast<Server>(std::atoi(parts[1].c_str())));
    std::printf("set_server=%d server=%d\n", result, manager.GetServer());
    ok = true;
  } else if (name == "paths") {
    wchar_t cache[1024] = {};
    wchar_t loginState[1024] = {};
    manager.GetCachePath(cache, 1024);
    manager.GetLoginStateFile(loginState, 1024);
    std::printf("cache_path=%s\nlogin_state_file=%s\n", Narrow(cache).c_str(), Narrow(loginState).c_str());
    std::printf("settings_path=%s\n", Narrow(SSOClientPrivate::GetSettingsPath()).c_str());
    std::printf("private_login_state_file=%s\n", Narrow(SSOClientPrivate::GetLoginStateFile()).c_str());
    std::printf("login_state_cache_file=%s\n",
                Narrow(SSOClientPrivate::GetLoginStateCacheFile(L"any", kServerProduction)).c_str());
    ok = true;
  } else if (name == "consumer-key") {
    std::wstring key;
    std::wstring secret;
    SSOClientPrivate::GetCurrentConfigurationConsumerKey(key, secret);
    // Only the secret's length is printed, which tells whether one is set without revealing it.
    std::printf("consumer_key=%s consumer_secret_length=%zu\n", Narrow(key).c_str(), secret.size());
    ok = true;
  } else if (name == "all-users") {
    std::printf("all_users=%d\n", manager.IsSSOEnabledForAllUsers() ? 1 : 0);
    ok = true;
  } else if (name == "retry-schedule") {
    const Quenthal::StdUtil::RetrySchedule schedule = SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule();
    // Prints the fields in the order set-retry-schedule takes them. The casts make the delays
    // match %lld whatever integer type they have.
    std::printf("retry_schedule=%d,%lld,%lld,%d\n", schedule.mMaxRetries,
                static_cast<long long>(schedule.mInitialDelayMilliseconds),
                static_cast<long long>(schedule.mMaxDelayMilliseconds), schedule.mBackoffMultiplier);
    ok = true;
  } else if (name == "set-retry-schedule" && parts.size() == 5) {
    Quenthal::StdUtil::RetrySchedule schedule;
    // For "set-retry-schedule:3:500:8000:2" this fills in 3 retries, a first delay of 500 ms, a
    // longest delay of 8000 ms and a multiplier of 2.
    schedule.mMaxRetries = std::atoi(parts[1].c_str());
    schedule.mInitialDelayMilliseconds = std::atoll(parts[2].c_str());
    schedule.mMaxDelayMilliseconds = std::atoll(parts[3].c_str());
    schedule.mBackoffMultiplier = std::atoi(parts[4].c_str());
    std::printf("set_retry_schedule=%d\n", SSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(schedule));
    ok = true;
  } else if (name == "config-json") {
    ok = ConfigurationJson();
  } else if (name == "raise-event" && parts.size() == 2) {
    SSOClientPrivate::RaiseEvent(static_cast<WebServicesPrivateCore::WebServicesEvent>(std::atoi(parts[1].c_str())),
                                 true);
    ok = true;
  } else if (name == "ui-observer") {
    WebServicesUIManager::Initialize();
    gUIObserver = std::make_unique<PrintingUIObserver>();
    // The observer stays registered after this step, so events of later steps are printed too,
    // until EndSettingsSteps removes it.
    WebServicesUIManager::GetInstance()->AddObserver(gUIObserver.get());
    ok = true;
  } else if (name == "account-settings") {
    // Brings its own Initialize and Uninitialize, so the step needs no ui-observer before it. Any
    // result but 0 counts as success here.
    WebServicesUIManager::Initialize();
    const int result = WebServicesUIManager::GetInstance()->ShowAccountSettings();
    WebServicesUIManager::Uninitialize();
    std::printf("account_settings=%d\n", result);
    ok = result != 0;
  } else if (name == "proxy-set" && parts.size() == 4) {
    // The password line is read only once the step has matched, which keeps the remaining lines in
    // step with later secrets. DesktopSession cuts "proxy-set:h:80:u:p:q" into "proxy-set:h:80:u"
    // and the line "p:q", so a password may contain colons. The widened temporaries live until the
    // call returns.
    ok = manager.SetProxyAuthentication(Widen(parts[1]).c_str(), std::atoi(parts[2].c_str()), Widen(parts[3]).c_str(),
                                        Widen(NextSecret()).c_str(), nullptr) == 1;
  } else if (name == "proxy-get" && parts.size() == 3) {
    wchar_t user[256] = {};
    wchar_t password[256] = {};
    // Whatever the result, the step counts as worked; a test reads proxy_get to learn whether
    // credentials were found.
    const int result = manager.GetProxyAuthentication(Widen(parts[1]).c_str(), std::atoi(parts[2].c_str()), user, 256,
                                                      password, 256, nullptr);
    std::printf("proxy_get=%d proxy_user=%s proxy_password_length=%zu\n", result, Narrow(user).c_str(),
                std::wstring(password).size());
    ok = true;
  } else if (name == "proxy-has" && parts.size() == 3) {
    std::printf("proxy_has=%d\n",
                manager.HasProxyAuthentication(Widen(parts[1]).c_str(), std::atoi(parts[2].c_str())) ? 1 : 0);
    ok = true;
  } else if (name == "proxy-info") {
    std::printf("proxy_info=%d\n", manager.HasProxyInfo() ? 1 : 0);
    ok = true;
  } else if (name == "proxy-clear") {
    ok = manager.ClearProxyInfo() == 1;
  } else {
    // ok is left as it was, so the caller must look at the return value first.
    return false;
  }
  return true;
}

void EndSettingsSteps() {
  // Makes the call harmless when no ui-observer step ran, and also when it is repeated, as the
  // pointer is reset at the end.
  if (!gUIObserver) return;
  // The order matters: the observer is removed while the manager is still initialised, and
  // destroyed last, so the manager never holds a pointer to a deleted object.
  WebServicesUIManager::GetInstance()->RemoveObserver(gUIObserver.get());
  WebServicesUIManager::Uninitialize();
  gUIObserver.reset();
}

}  // namespace qzsso_e2e_host
