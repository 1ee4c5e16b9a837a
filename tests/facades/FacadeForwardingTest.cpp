// Every forwarded facade operation: the slot it reaches, the arguments the plug-in sees and the
// result it returns; and, with no plug-in installed, its neutral value with every buffer and
// out-argument left as it was.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QzSSOServices/QzSSOServices.h>

#include "facades/FacadeInstallation.h"

namespace {

using namespace Quenthal::WebServices;
using Quenthal::WebServicesUI::IWebServicesUIObserver;
using Quenthal::WebServicesUI::WebServicesAutomation;
using Quenthal::WebServicesUI::WebServicesUIManager;
using recording::Address;
using recording::Flag;
using recording::FunctionAddress;
using recording::Number;
using recording::Text;

int HostCallback(const char*, int, char*, int, void*) { return 0; }

class Observer : public IWebServicesObserver {
 public:
  void OnWebServicesEvent(std::int32_t, const wchar_t*) override {}
};

class UIObserver : public IWebServicesUIObserver {
 public:
  void OnWebServicesUIEvent(std::int32_t, const wchar_t*) override {}
};

// The caller's side of every call. Buffers and out-arguments start with marks that no plug-in
// answer and no neutral path may leave behind unnoticed.
struct Host {
  wchar_t buffer[8];
  wchar_t secondBuffer[8];
  wchar_t* outText = reinterpret_cast<wchar_t*>(0x1);  // never dereferenced
  unsigned char* outBytes = reinterpret_cast<unsigned char*>(0x1);
  LoginError error = kLoginErrorCredentials;
  LoginErrorEx errorEx = kLoginErrorExServer;
  int detail = -7;
  std::wstring result = L"untouched";
  RequestParam params[2] = {{L"a", L"1"}, {L"b", L"2"}};
  Observer observer;
  UIObserver uiObserver;
  OAuth2TokenSpec spec{kOAuth2TokenTypeDefault, L"write read"};
  NetworkCookieJar jar;
  WebServicesConfiguration configuration;
  WebServicesManager manager;
  WebServicesUIManager uiManager;

  Host() {
    std::wmemcpy(buffer, L"buffer!", 8);
    std::wmemcpy(secondBuffer, L"second!", 8);
    NetworkCookie cookie;
    cookie.SetName("SID");
    cookie.SetValue("v");
    jar.AddCookie(cookie);
  }

  // The outputs a call may write; compared before and after a call without plug-in.
  std::vector<std::string> Outputs() const {
    return {recording::Utf8(std::wstring(buffer, 8)),
            recording::Utf8(std::wstring(secondBuffer, 8)),
            Address(outText),
            Address(outBytes),
            Number(error),
            Number(errorEx),
            Number(detail),
            recording::Utf8(result),
            Number(jar.GetCookieCount())};
  }

  std::string SpecJson() const {
    std::string json;
    SSOServicesPrivate::OAuth2TokenSpecToJson(spec, json);
    return json;
  }
  std::string JarJson() const {
    std::string json;
    SSOServicesPrivate::NetworkCookieJarToJson(jar, json);
    return json;
  }
};

const WebServicesCallback kCallback = &HostCallback;

struct ForwardingRow {
  const char* operation;
  const char* interfaceName;
  int slot;
  std::string scripted;  // what the plug-in answers
  std::string answered;  // what the facade must then return, printed
  std::string neutral;   // what the facade must return without a plug-in, printed
  std::function<std::vector<std::string>(Host&)> arguments;
  std::function<std::string(Host&)> call;  // makes the call and prints its result
};

std::string None() { return "none"; }

std::vector<ForwardingRow> ForwardingTable() {
  const char* client = "ISSOClient";
  const char* ui = "ISSOClientUI";
  auto bufferArguments = [](Host& host) { return std::vector<std::string>{Address(host.buffer), "8"}; };
  // A buffer-and-capacity row: the plug-in answers 100 + slot.
  auto bufferRow = [&](const char* name, int slot, std::function<int(Host&)> call) {
    return ForwardingRow{
        name, client, slot, Number(100 + slot), Number(100 + slot), "0", bufferArguments, [call](Host& host) {
          return Number(call(host));
        }};
  };
  auto flagRow = [&](const char* name, int slot, std::function<bool(Host&)> call) {
    return ForwardingRow{name,
                         client,
                         slot,
                         "true",
                         "true",
                         "false",
                         [](Host&) { return std::vector<std::string>{}; },
                         [call](Host& host) { return Flag(call(host)); }};
  };
  auto numberRow = [&](const char* name, int slot, std::function<int(Host&)> call) {
    return ForwardingRow{name,
                         client,
                         slot,
                         Number(100 + slot),
                         Number(100 + slot),
                         "0",
                         [](Host&) { return std::vector<std::string>{}; },
                         [call](Host& host) { return Number(call(host)); }};
  };
  auto noArguments = [](Host&) { return std::vector<std::string>{}; };

  return {
      {"SetConfiguration", client, 3, "103", "103", "0",
       [](Host& host) { return std::vector<std::string>{Address(&host.configuration)}; },
       [](Host& host) { return Number(host.manager.SetConfiguration(host.configuration)); }},
      bufferRow("GetCachePath", 4, [](Host& host) { return host.manager.GetCachePath(host.buffer, 8); }),
      {"GetServiceEntitlement(text)", client, 5, "1", "1", "2",
       [](Host&) { return std::vector<std::string>{Text(L"svc")}; },
       [](Host& host) { return Number(host.manager.GetServiceEntitlement(L"svc")); }},
      {"GetServiceEntitlement(text, out)", client, 6, "0", "0", "2",
       [](Host& host) {
         return std::vector<std::string>{Text(L"svc"), Address(&host.outText)};
       },
       [](Host& host) { return Number(host.manager.GetServiceEntitlement(L"svc", host.outText)); }},
      {"GetServiceEntitlementEx(text, out)", client, 7, "107", "107", "0",
       [](Host& host) {
         return std::vector<std::string>{Text(L"svc"), Address(&host.outText)};
       },
       [](Host& host) { return Number(host.manager.GetServiceEntitlementEx(L"svc", host.outText)); }},
      {"GetServiceEntitlementEx(out)", client, 8, "108", "108", "0",
       [](Host& host) { return std::vector<std::string>{Address(&host.outText)}; },
       [](Host& host) { return Number(host.manager.GetServiceEntitlementEx(host.outText)); }},
      bufferRow("GetLoginStateFile", 9, [](Host& host) { return host.manager.GetLoginStateFile(host.buffer, 8); }),
      bufferRow("GetUserName", 10, [](Host& host) { return host.manager.GetUserName(host.buffer, 8); }),
      bufferRow("GetLoginUserName", 11, [](Host& host) { return host.manager.GetLoginUserName(host.buffer, 8); }),
      bufferRow("GetUserId", 12, [](Host& host) { return host.manager.GetUserId(host.buffer, 8); }),
      bufferRow("GetUserEmail", 13, [](Host& host) { return host.manager.GetUserEmail(host.buffer, 8); }),
      bufferRow("GetUserFirstName", 14, [](Host& host) { return host.manager.GetUserFirstName(host.buffer, 8); }),
      bufferRow("GetUserLastName", 15, [](Host& host) { return host.manager.GetUserLastName(host.buffer, 8); }),
      {"GetUserInfo", client, 16, "116", "116", "0",
       [](Host& host) { return std::vector<std::string>{Address(&host.outText)}; },
       [](Host& host) { return Number(host.manager.GetUserInfo(host.outText)); }},
      flagRow("IsTokenAvailable", 17, [](Host& host) { return host.manager.IsTokenAvailable(); }),
      bufferRow("GetAccessToken(buffer)", 18, [](Host& host) { return host.manager.GetAccessToken(host.buffer, 8); }),
      {"GetAccessToken(buffer, flag)", client, 19, "119", "119", "0",
       [](Host& host) {
         return std::vector<std::string>{Address(host.buffer), "8", "true"};
       },
       [](Host& host) { return Number(host.manager.GetAccessToken(host.buffer, 8, true)); }},
      {"IsCacheEnabled", client, 20, "true", "true", "false",
       [](Host&) { return std::vector<std::string>{Number(kCacheTypeToken)}; },
       [](Host& host) { return Flag(host.manager.IsCacheEnabled(kCacheTypeToken)); }},
      {"EnableCache", client, 21, "", "none", "none",
       [](Host&) {
         return std::vector<std::string>{Number(kCacheTypeLogin), "true"};
       },
       [](Host& host) {
         host.manager.EnableCache(kCacheTypeLogin, true);
         return None();
       }},
      {"IsCacheAvailable", client, 22, "true", "true", "false",
       [](Host&) { return std::vector<std::string>{Number(kCacheTypeEntitlement)}; },
       [](Host& host) { return Flag(host.manager.IsCacheAvailable(kCacheTypeEntitlement)); }},
      {"InvalidateCache", client, 23, "", "none", "none",
       [](Host&) { return std::vector<std::string>{Number(kCacheTypeToken)}; },
       [](Host& host) {
         host.manager.InvalidateCache(kCacheTypeToken);
         return None();
       }},
      {"GetLoginCookie", client, 24, "124", "124", "0",
       [](Host& host) { return std::vector<std::string>{Address(&host.outBytes)}; },
       [](Host& host) { return Number(host.manager.GetLoginCookie(host.outBytes)); }},
      flagRow("IsLoggedIn", 25, [](Host& host) { return host.manager.IsLoggedIn(); }),
      numberRow("GetTokenExpiryDate", 26, [](Host& host) { return host.manager.GetTokenExpiryDate(); }),
      flagRow("IsTokenExpired", 27, [](Host& host) { return host.manager.IsTokenExpired(); }),
      numberRow("GetLoginExpiryDate", 28, [](Host& host) { return host.manager.GetLoginExpiryDate(); }),
      flagRow("IsLoginExpired", 29, [](Host& host) { return host.manager.IsLoginExpired(); }),
      flagRow("IsLoginValid", 30, [](Host& host) { return host.manager.IsLoginValid(); }),
      {"RefreshToken", client, 31, "131", "131", "0", [](Host&) { return std::vector<std::string>{"true"}; },
       [](Host& host) { return Number(host.manager.RefreshToken(true)); }},
      {"SignRequest", client, 32, "signed request", Text(L"signed request"), Text(static_cast<wchar_t*>(nullptr)),
       [](Host& host) {
         return std::vector<std::string>{Text(L"https://u"),     Address(host.params),      "2",
                                         Number(kHttpMethodPut), Number(kParsingModeBody),  Text(L"body"),
                                         Text(L"text/plain"),    FunctionAddress(kCallback)};
       },
       [](Host& host) {
         return Text(host.manager.SignRequest(L"https://u", host.params, 2, kHttpMethodPut, kParsingModeBody, L"body",
                                              L"text/plain", kCallback));
       }},
      {"SignUrlForBrowser", client, 33, "signed url", Text(L"signed url"), Text(static_cast<wchar_t*>(nullptr)),
       [](Host&) {
         return std::vector<std::string>{Text(L"https://b"), "false", FunctionAddress(kCallback)};
       },
       [](Host& host) { return Text(host.manager.SignUrlForBrowser(L"https://b", false, kCallback)); }},
      {"GetServer", client, 34, "2", "2", "0", noArguments,
       [](Host& host) { return Number(host.manager.GetServer()); }},
      {"SetServer", client, 35, "135", "135", "0", [](Host&) { return std::vector<std::string>{"1"}; },
       [](Host& host) { return Number(host.manager.SetServer(kServerStaging)); }},
      {"GetUrl", client, 36, "136", "136", "0",
       [](Host& host) {
         return std::vector<std::string>{Number(kUrlCodeAccount), Address(host.buffer), "8"};
       },
       [](Host& host) { return Number(host.manager.GetUrl(kUrlCodeAccount, host.buffer, 8)); }},
      bufferRow("InitiateLogin(buffer)", 38, [](Host& host) { return host.manager.InitiateLogin(host.buffer, 8); }),
      {"InitiateLogin(buffer, error, detail)", client, 39, "139", "139", "0",
       [](Host& host) {
         return std::vector<std::string>{Address(host.buffer), "8", Address(&host.error), Address(&host.detail)};
       },
       [](Host& host) { return Number(host.manager.InitiateLogin(host.buffer, 8, host.error, host.detail)); }},
      {"InitiateLogin(request, length, buffer, error, detail)", client, 40, "140", "140", "0",
       [](Host& host) {
         return std::vector<std::string>{Text(L"req"),         "3", Address(host.buffer), "8", Address(&host.error),
                                         Address(&host.detail)};
       },
       [](Host& host) {
         return Number(host.manager.InitiateLogin(L"req", 3, host.buffer, 8, host.error, host.detail));
       }},
      numberRow("CompleteLogin", 41, [](Host& host) { return host.manager.CompleteLogin(); }),
      numberRow("RestoreLogin", 42, [](Host& host) { return host.manager.RestoreLogin(); }),
      numberRow("Logout", 43, [](Host& host) { return host.manager.Logout(); }),
      {"AddObserver", client, 44, "", "none", "none",
       [](Host& host) { return std::vector<std::string>{Address(&host.observer)}; },
       [](Host& host) {
         host.manager.AddObserver(&host.observer);
         return None();
       }},
      {"RemoveObserver", client, 45, "", "none", "none",
       [](Host& host) { return std::vector<std::string>{Address(&host.observer)}; },
       [](Host& host) {
         host.manager.RemoveObserver(&host.observer);
         return None();
       }},
      {"GetProxyAuthenticationDialogText", client, 46, "146", "146", "0",
       [](Host& host) {
         return std::vector<std::string>{Address(host.buffer), "8", Address(host.secondBuffer), "7"};
       },
       [](Host& host) {
         return Number(host.manager.GetProxyAuthenticationDialogText(host.buffer, 8, host.secondBuffer, 7));
       }},
      {"SetProxyAuthenticationDialogText", client, 47, "", "none", "none",
       [](Host&) {
         return std::vector<std::string>{Text(L"title"), Text(L"message")};
       },
       [](Host& host) {
         host.manager.SetProxyAuthenticationDialogText(L"title", L"message");
         return None();
       }},
      {"HasProxyAuthentication", client, 48, "true", "true", "false",
       [](Host&) {
         return std::vector<std::string>{Text(L"proxy"), "8080"};
       },
       [](Host& host) { return Flag(host.manager.HasProxyAuthentication(L"proxy", 8080)); }},
      {"GetProxyAuthentication", client, 49, "149", "149", "0",
       [](Host& host) {
         return std::vector<std::string>{Text(L"proxy"),
                                         "3128",
                                         Address(host.buffer),
                                         "8",
                                         Address(host.secondBuffer),
                                         "6",
                                         FunctionAddress(kCallback)};
       },
       [](Host& host) {
         return Number(
             host.manager.GetProxyAuthentication(L"proxy", 3128, host.buffer, 8, host.secondBuffer, 6, kCallback));
       }},
      {"SetProxyAuthentication", client, 50, "150", "150", "0",
       [](Host&) {
         return std::vector<std::string>{Text(L"proxy"), "3128", Text(L"user"), Text(L"secret"),
                                         FunctionAddress(kCallback)};
       },
       [](Host& host) {
         return Number(host.manager.SetProxyAuthentication(L"proxy", 3128, L"user", L"secret", kCallback));
       }},
      flagRow("HasProxyInfo", 52, [](Host& host) { return host.manager.HasProxyInfo(); }),
      numberRow("ClearProxyInfo", 53, [](Host& host) { return host.manager.ClearProxyInfo(); }),
      flagRow("IsOAuth2Enabled", 54, [](Host& host) { return host.manager.IsOAuth2Enabled(); }),
      {"EnableOAuth2(flag)", client, 55, "155", "155", "0", [](Host&) { return std::vector<std::string>{"false"}; },
       [](Host& host) { return Number(host.manager.EnableOAuth2(false)); }},
      {"GetOAuth2AccessToken(buffer)", client, 56, "156", "156", "0",
       [](Host& host) {
         return std::vector<std::string>{Address(host.buffer), "8", FunctionAddress(kCallback), "true"};
       },
       [](Host& host) { return Number(host.manager.GetOAuth2AccessToken(host.buffer, 8, kCallback, true)); }},
      {"RefreshOAuth2Token(flag)", client, 57, "157", "157", "0",
       [](Host&) { return std::vector<std::string>{"true"}; },
       [](Host& host) { return Number(host.manager.RefreshOAuth2Token(true)); }},
      flagRow("IsOAuth2TokenExpired", 58, [](Host& host) { return host.manager.IsOAuth2TokenExpired(); }),
      numberRow("GetOAuth2TokenExpiryDate", 59, [](Host& host) { return host.manager.GetOAuth2TokenExpiryDate(); }),
      flagRow("IsOAuth2TokenAvailable", 60, [](Host& host) { return host.manager.IsOAuth2TokenAvailable(); }),
      flagRow("IsSSOEnabledForAllUsers", 61, [](Host& host) { return host.manager.IsSSOEnabledForAllUsers(); }),
      bufferRow("GetLdapDomainKey", 62, [](Host& host) { return host.manager.GetLdapDomainKey(host.buffer, 8); }),
      numberRow("DispatchEvent", 63, [](Host& host) { return host.manager.DispatchEvent(); }),
      flagRow("HasEvent", 64, [](Host& host) { return host.manager.HasEvent(); }),
      {"InitiateLogin(request, buffer, errorEx, detail)", client, 65, "165", "165", "0",
       [](Host& host) {
         return std::vector<std::string>{Text(L"req"), Address(host.buffer), "8", Address(&host.errorEx),
                                         Address(&host.detail)};
       },
       [](Host& host) {
         return Number(host.manager.InitiateLogin(L"req", host.buffer, 8, host.errorEx, host.detail));
       }},
      {"EnableOAuth2(spec)", client, 66, "166", "166", "0",
       [](Host& host) { return std::vector<std::string>{Text(host.SpecJson().c_str())}; },
       [](Host& host) { return Number(host.manager.EnableOAuth2(host.spec)); }},
      numberRow("DisableOAuth2", 67, [](Host& host) { return host.manager.DisableOAuth2(); }),
      {"RefreshOAuth2Token(spec, flag)", client, 69, "169", "169", "0",
       [](Host& host) {
         return std::vector<std::string>{Text(host.SpecJson().c_str()), "false"};
       },
       [](Host& host) { return Number(host.manager.RefreshOAuth2Token(host.spec, false)); }},
      {"IsOAuth2TokenExpired(spec)", client, 70, "true", "true", "false",
       [](Host& host) { return std::vector<std::string>{Text(host.SpecJson().c_str())}; },
       [](Host& host) { return Flag(host.manager.IsOAuth2TokenExpired(host.spec)); }},
      {"GetOAuth2TokenExpiryDate(spec)", client, 71, "171", "171", "0",
       [](Host& host) { return std::vector<std::string>{Text(host.SpecJson().c_str())}; },
       [](Host& host) { return Number(host.manager.GetOAuth2TokenExpiryDate(host.spec)); }},
      {"IsOAuth2TokenAvailable(spec)", client, 72, "true", "true", "false",
       [](Host& host) { return std::vector<std::string>{Text(host.SpecJson().c_str())}; },
       [](Host& host) { return Flag(host.manager.IsOAuth2TokenAvailable(host.spec)); }},
      numberRow("CompleteLogout", 74, [](Host& host) { return host.manager.CompleteLogout(); }),
      {"CompleteLogin(jar)", client, 75, "175", "175", "0",
       [](Host& host) { return std::vector<std::string>{Text(host.JarJson().c_str())}; },
       [](Host& host) { return Number(host.manager.CompleteLogin(host.jar)); }},

      // The UI manager and the automation.
      {"UI GetHostApplicationWindow", ui, 4, "81985529216486895", "81985529216486895", "0", noArguments,
       [](Host& host) { return Number(host.uiManager.GetHostApplicationWindow()); }},
      {"UI SetHostApplicationWindow", ui, 5, "", "none", "none",
       [](Host&) { return std::vector<std::string>{"81985529216486895"}; },
       [](Host& host) {
         host.uiManager.SetHostApplicationWindow(0x0123456789ABCDEFL);
         return None();
       }},
      {"UI Login()", ui, 6, "206", "206", "0", noArguments, [](Host& host) { return Number(host.uiManager.Login()); }},
      {"UI Login(user)", ui, 7, "207", "207", "0", [](Host&) { return std::vector<std::string>{Text(L"ann")}; },
       [](Host& host) { return Number(host.uiManager.Login(L"ann")); }},
      {"Automation Login(user, password, flag)", ui, 8, "208", "208", "0",
       [](Host&) {
         return std::vector<std::string>{Text(L"ann"), Text(L"pw"), "true"};
       },
       [](Host&) { return Number(WebServicesAutomation::Login(L"ann", L"pw", true)); }},
      {"UI IsLoginInProgress", ui, 10, "true", "true", "false", noArguments,
       [](Host& host) { return Flag(host.uiManager.IsLoginInProgress()); }},
      {"UI Logout", ui, 11, "211", "211", "0", noArguments, [](Host& host) { return Number(host.uiManager.Logout()); }},
      {"UI ShowAccountSettings", ui, 12, "212", "212", "0", noArguments,
       [](Host& host) { return Number(host.uiManager.ShowAccountSettings()); }},
      {"UI AddObserver", ui, 14, "", "none", "none",
       [](Host& host) { return std::vector<std::string>{Address(&host.uiObserver)}; },
       [](Host& host) {
         host.uiManager.AddObserver(&host.uiObserver);
         return None();
       }},
      {"UI RemoveObserver", ui, 15, "", "none", "none",
       [](Host& host) { return std::vector<std::string>{Address(&host.uiObserver)}; },
       [](Host& host) {
         host.uiManager.RemoveObserver(&host.uiObserver);
         return None();
       }},
      {"Automation Login(user, password, flag, flag, result)", ui, 18, "218", "218", "0",
       [](Host& host) {
         return std::vector<std::string>{Text(L"ann"), Text(L"pw"), "false", "true", Address(&host.result)};
       },
       [](Host& host) { return Number(WebServicesAutomation::Login(L"ann", L"pw", false, true, host.result)); }},
      {"UI IsLoggedIn", client, 25, "true", "true", "false", noArguments,
       [](Host& host) { return Flag(host.uiManager.IsLoggedIn()); }},
      {"UI IsLoginValid", client, 30, "true", "true", "false", noArguments,
       [](Host& host) { return Flag(host.uiManager.IsLoginValid()); }},
  };
}

const std::string kPlugin = QZSSO_RECORDING_PLUGIN_PATH;

TEST(FacadeForwardingTest, EveryOperationReachesItsSlotWithItsArgumentsAndReturnsThePluginsAnswer) {
  qzsso_test::FacadeInstallation installation(kPlugin);
  Recorder* recorder = qzsso_test::RecorderOf(kPlugin, true);
  ASSERT_NE(nullptr, recorder);

  for (const ForwardingRow& row : ForwardingTable()) {
    SCOPED_TRACE(row.operation);
    recorder->Clear();
    if (!row.scripted.empty()) recorder->SetResult(row.interfaceName, row.slot, row.scripted);
    Host host;

    EXPECT_EQ(row.answered, row.call(host));

    const std::vector<RecordedCall> calls = qzsso_test::CallsTo(*recorder, row.interfaceName);
    ASSERT_EQ(1u, calls.size()) << "the operation must make exactly one call to " << row.interfaceName;
    EXPECT_EQ(row.slot, calls[0].slot);
    EXPECT_EQ(row.arguments(host), calls[0].arguments);
  }
}

// The plug-in writes through the host's buffers and out-arguments; the facade must hand them on
// as they are, so that what the plug-in wrote is what the host reads.
TEST(FacadeForwardingTest, WhatThePluginWritesReachesTheHostsBuffersAndOutArguments) {
  qzsso_test::FacadeInstallation installation(kPlugin);
  Recorder* recorder = qzsso_test::RecorderOf(kPlugin, true);
  ASSERT_NE(nullptr, recorder);
  recorder->Clear();
  recorder->SetOutArgument("ISSOClient", 10, 0, "Ann Lee");
  recorder->SetOutArgument("ISSOClient", 16, 0, "info");
  recorder->SetOutArgument("ISSOClient", 24, 0, "cookie");
  recorder->SetOutArgument("ISSOClient", 40, 2, "url");
  recorder->SetOutArgument("ISSOClient", 40, 4, "2");
  recorder->SetOutArgument("ISSOClient", 40, 5, "42");
  recorder->SetOutArgument("ISSOClientUI", 18, 4, "done");
  Host host;

  host.manager.GetUserName(host.buffer, 8);
  EXPECT_EQ(std::wstring(L"Ann Lee"), host.buffer);

  host.manager.GetUserInfo(host.outText);
  EXPECT_EQ(std::wstring(L"info"), host.outText);

  host.manager.GetLoginCookie(host.outBytes);
  EXPECT_EQ(std::string("cookie"), reinterpret_cast<const char*>(host.outBytes));

  host.manager.InitiateLogin(L"req", 3, host.secondBuffer, 8, host.error, host.detail);
  EXPECT_EQ(std::wstring(L"url"), host.secondBuffer);
  EXPECT_EQ(kLoginErrorNetwork, host.error);
  EXPECT_EQ(42, host.detail);

  WebServicesAutomation::Login(L"ann", L"pw", true, false, host.result);
  EXPECT_EQ(L"done", host.result);
}

TEST(FacadeForwardingTest, WithoutAPluginEveryOperationGivesItsNeutralValueAndLeavesOutputsUntouched) {
  qzsso_test::FacadeInstallation installation;  // an empty tree: nothing to load
  // The plug-in may already be in the process from another test; it must not be reached.
  Recorder* recorder = qzsso_test::RecorderOf(kPlugin, false);
  if (recorder != nullptr) recorder->Clear();

  for (const ForwardingRow& row : ForwardingTable()) {
    SCOPED_TRACE(row.operation);
    Host host;
    const std::vector<std::string> outputsBefore = host.Outputs();

    EXPECT_EQ(row.neutral, row.call(host));
    EXPECT_EQ(outputsBefore, host.Outputs());
  }
  if (recorder != nullptr) {
    // The plug-in's logger, kept for the process, still hears the library's messages.
    for (const RecordedCall& call : recorder->Calls()) EXPECT_EQ("ILogger", call.interfaceName) << call.slot;
  }
}

// The plug-in offers a factory but not every interface: each facade asks for its own one only.
TEST(FacadeForwardingTest, AnInterfaceThePluginDoesNotOfferGivesNeutralValues) {
  qzsso_test::FacadeInstallation installation(kPlugin);
  Recorder* recorder = qzsso_test::RecorderOf(kPlugin, true);
  ASSERT_NE(nullptr, recorder);
  recorder->Clear();
  recorder->SetOffered("ISSOClientUI", false);
  recorder->SetResult("ISSOClient", 25, "true");
  recorder->SetResult("ISSOClientUI", 6, "9");
  Host host;

  EXPECT_EQ(0, host.uiManager.Login());
  EXPECT_TRUE(host.uiManager.IsLoggedIn());  // still answered through ISSOClient
  EXPECT_TRUE(qzsso_test::CallsTo(*recorder, "ISSOClientUI").empty());

  recorder->SetOffered("ISSOClientUI", true);
  recorder->SetOffered("ISSOClient", false);
  EXPECT_EQ(9, host.uiManager.Login());
  EXPECT_FALSE(host.manager.IsLoggedIn());
  EXPECT_EQ(2, host.manager.GetServiceEntitlement(L"svc"));
  recorder->Clear();
}

}  // namespace
