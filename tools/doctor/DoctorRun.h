// One diagnosis: drives the library as a host would and keeps what it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QzSSOServices/SSOServicesDiagnostics.h>

#include "DoctorAccounts.h"
#include "DoctorBinding.h"
#include "DoctorOptions.h"
#include "DoctorSession.h"

namespace QzSSODoctor {

// Answers the loaded plug-in gave through the public API.
struct LiveAnswers {
  bool signedIn = false;
  std::wstring userName;
  int tokenExpiry = 0;        // seconds since the epoch; 0 when there is no token
  int oauth2TokenExpiry = 0;  // likewise, for the default OAuth2 token
  std::wstring productName;
  std::string serverProcessName;
  std::string eventServerName;
  std::wstring serverAppFile;  // as the plug-in's server manager was told
  std::wstring serverAppExeFile;
  bool serverRunning = false;
};

struct DoctorReport {
  Quenthal::SSOServices::SSOServicesDiagnostics::Snapshot snapshot;
  std::vector<Quenthal::SSOServices::SSOServicesDiagnostics::Message> messages;
  // The directories the server application search listed in its last message; empty when it
  // did not search.
  std::vector<std::wstring> serverAppSearchedPaths;
  bool hasLiveAnswers = false;
  LiveAnswers live;
  // Plain sentences, one for each piece that is missing or was refused, in the load order.
  std::vector<std::string> problems;
  bool pluginLoaded = false;
  // Made only for a loaded plug-in: one that did not load says why in the messages.
  BindingCheck binding;
  // The SSO server and its session, when the plug-in speaks of one.
  SessionReport session;
  // Every account of this user found in the server's folders.
  std::vector<AccountReport> accounts;
};

DoctorReport RunDiagnosis(const DoctorOptions& options);

// 0 with the plug-in loaded, 1 without.
int ExitStatusOf(const DoctorReport& report);

std::string TextReport(const DoctorReport& report);
std::string JsonReport(const DoctorReport& report);

}  // namespace QzSSODoctor
