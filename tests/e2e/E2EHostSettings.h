// The end-to-end host's setting steps, one line of results each (never a password or token):
//
//   entitlement:SERVICE | entitlements | url:NAME | url-code:N | url-override:SERVER:NAME=URL[,NAME=URL...] |
//   url-overrides:SERVER | clear-url-overrides:SERVER | set-server:N | paths | consumer-key | all-users |
//   retry-schedule | set-retry-schedule:RETRIES:INITIAL_MS:MAX_MS:MULTIPLIER | config-json |
//   raise-event:CODE | ui-observer | account-settings | proxy-set:HOST:PORT:USER (the password on standard input) |
//   proxy-get:HOST:PORT | proxy-has:HOST:PORT | proxy-info | proxy-clear
#pragma once

#include <string>

#include <QzSSOServices/WebServicesManager.h>

namespace qzsso_e2e_host {

// False when the step is not one of these; otherwise ok tells whether it worked.
bool RunSettingsStep(const std::string& step, Quenthal::WebServices::WebServicesManager& manager, bool& ok);

// Before the host uninitialises the library: ends what ui-observer started.
void EndSettingsSteps();

}  // namespace qzsso_e2e_host
