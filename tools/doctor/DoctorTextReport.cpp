// The report as text for a person: one section per piece the library looks for, in load order.
#include <sstream>

#include "DoctorRun.h"
#include "DoctorText.h"

namespace QzSSODoctor {

namespace {

using Diagnostics = Quenthal::SSOServices::SSOServicesDiagnostics;
using LoadState = Diagnostics::LoadState;

// Lays out a finished DoctorReport as one text and gathers nothing itself. TextReport owns the
// stream and passes it to the helpers, which append in place, so the order of the calls is the
// order of the sections. Most of the content comes from the library's Snapshot; the binding check,
// live answers, session, accounts and messages come from the report around it. OrNone makes an
// empty value visible as "(none)", and wide strings go through ToUtf8 before they reach the
// stream.
std::string OrNone(const std::wstring& text) { return text.empty() ? "(none)" : ToUtf8(text); }
std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// kNotAttempted breaks out to the last return, which also serves a value that names no case. A
// failed load does not empty the settings printed after it, since the defaults are then in effect.
std::string ConfigStatus(const Diagnostics::Snapshot& state) {
  switch (state.clientConfigLoadState) {
    case LoadState::kLoaded:
      return "loaded and parsed";
    case LoadState::kFailed:
      return "not loaded (missing or not valid JSON); the defaults are in effect";
    case LoadState::kNotAttempted:
      break;
  }
  return "not read yet";
}

std::string PluginStatus(LoadState state) {
  switch (state) {
    case LoadState::kLoaded:
      return "loaded";
    case LoadState::kFailed:
      return "not loaded";
    case LoadState::kNotAttempted:
      break;
  }
  return "not attempted";
}

void WriteSettings(std::ostringstream& out, const Diagnostics::ClientSettings& settings) {
  out << "  settings in effect:\n";
  out << "    ssoServer.appName:     " << OrNone(settings.appName) << "\n";
  out << "    ssoServer.exeName:     " << OrNone(settings.exeName) << "\n";
  out << "    ssoServer.processName: " << OrNone(settings.processName) << "\n";
  out << "    ssoServer.serverName:  " << OrNone(settings.serverName) << "\n";
  out << "    ssoServer.bundleId:    " << OrNone(settings.bundleId) << "\n";
  // "(none)" ends the heading line when the list is empty; otherwise the paths follow, one to a
  // line.
  out << "    ssoServer.searchPaths: " << (settings.searchPaths.empty() ? "(none)" : "") << "\n";
  for (const std::wstring& path : settings.searchPaths) out << "      " << ToUtf8(path) << "\n";
  out << "    ssoServer.VersionCompatibilityConfigfilePath: " << OrNone(settings.versionCompatibilityConfigFilePath)
      << "\n";
  out << "    openssl.moduleName:    " << OrNone(settings.openSslModuleName) << "\n";
  out << "    openssl.modulePath:    " << OrNone(settings.openSslModulePath) << "\n";
}

// Handles one key at a time, so the caller runs it once for the plug-in and once for OpenSSL over
// the same two lists. Entries keep the snapshot's order, and the files the choice was made from
// follow them.
void WriteEntries(std::ostringstream& out, const Diagnostics::Snapshot& state, const std::string& key) {
  out << "  " << key << " entries considered:";
  bool any = false;
  std::wstring file;
  for (const Diagnostics::CompatibilityEntry& entry : state.compatibilityEntries) {
    if (entry.key != key) continue;
    // A file heading is due at the first match and whenever the file differs from the previous
    // match. Files A, A, B give two headings, but A, B, A give three, as only neighbours are
    // compared. The test of any covers a first entry whose file name is empty and so equals the
    // initial value of file.
    if (!any || entry.file != file) out << "\n    in " << ToUtf8(entry.file) << ":";
    any = true;
    file = entry.file;
    out << "\n    " << (entry.chosen ? "* " : "  ") << entry.version << "  range " << entry.range << "  "
        << (entry.compatible ? "compatible" : "not compatible") << (entry.chosen ? "  (chosen)" : "") << "\n"
        << "        " << ToUtf8(entry.modulePath) << "/" << ToUtf8(entry.module);
  }
  // Each heading and entry starts with its own newline, so the last line is still open here.
  // Without a match the opening line is still open too, and " (none)" lands on it.
  out << (any ? "\n" : " (none)\n");
  for (const Diagnostics::CompatibilityChoice& choice : state.compatibilityChoices) {
    if (choice.key == key) out << "  " << key << " chosen from: " << ToUtf8(choice.file) << "\n";
  }
}

}  // namespace

std::string TextReport(const DoctorReport& report) {
  const Diagnostics::Snapshot& state = report.snapshot;
  std::ostringstream out;
  out << "QzSSOServices diagnostic report\n";
  out << "Result: " << (report.pluginLoaded ? "client plug-in loaded" : "no client plug-in could be loaded") << "\n";
  if (!report.problems.empty()) {
    out << "Problems:\n";
    for (const std::string& problem : report.problems) out << "  - " << problem << "\n";
  }

  out << "\nLibrary\n";
  out << "  version: " << state.libraryVersion << "\n";
  out << "  file:    " << OrNone(state.libraryFile) << "\n";
  out << "  support-file search paths: " << (state.supportFileSearchPaths.empty() ? "(none)" : "") << "\n";
  for (const std::wstring& path : state.supportFileSearchPaths) out << "    " << ToUtf8(path) << "\n";

  out << "\nClient config file\n";
  out << "  override: " << OrNone(state.clientConfigFileOverride) << "\n";
  out << "  file:     " << OrNone(state.clientConfigFile) << "\n";
  out << "  status:   " << ConfigStatus(state) << "\n";
  WriteSettings(out, state.clientSettings);

  out << "\nSSO server application\n";
  if (!state.ssoServerAppPath.empty()) {
    out << "  app:        " << ToUtf8(state.ssoServerAppPath) << "\n";
    out << "  executable: " << OrNone(state.ssoServerAppExeFile) << "\n";
  } else {
    out << "  not found: " << OrNone(state.clientSettings.appName) << " (bundle id "
        << OrNone(state.clientSettings.bundleId) << ")\n";
  }
  // The list is shown when the application was not found, and also when it was found by a search.
  // An empty list gets in only through the first condition, so "no search was made" appears only
  // for a missing application.
  if (state.ssoServerAppPath.empty() || !report.serverAppSearchedPaths.empty()) {
    out << "  searched:" << (report.serverAppSearchedPaths.empty() ? " (no search was made)" : "") << "\n";
    for (const std::wstring& path : report.serverAppSearchedPaths) out << "    " << ToUtf8(path) << "\n";
  }

  out << "\nVersion compatibility\n";
  out << "  file:       " << OrNone(state.versionCompatibilityFile) << "\n";
  out << "  local file: " << OrNone(state.localVersionCompatibilityFile) << "\n";
  WriteEntries(out, state, "ssoClientPlugin");
  WriteEntries(out, state, "openssl");
  out << "  plug-in module: " << OrNone(state.ssoClientPluginModule) << "\n";
  out << "  OpenSSL module: " << OrNone(state.openSslModule) << "\n";

  out << "\nClient plug-in\n";
  out << "  module: " << OrNone(state.ssoClientPluginModule) << "\n";
  out << "  status: " << PluginStatus(state.pluginLoadState) << "\n";
  // Three outcomes: all symbols resolved, a failure that names no symbol and shows just the error,
  // or a named symbol with the error in brackets. Symbol "foo" with error "e" prints "undefined
  // symbol foo (e)".
  if (report.binding.checked) {
    out << "  immediate binding: "
        << (report.binding.resolved ? "every symbol resolved"
            : report.binding.undefinedSymbol.empty()
                ? "failed: " + report.binding.error
                : "undefined symbol " + report.binding.undefinedSymbol + " (" + report.binding.error + ")")
        << "\n";
  }
  if (report.hasLiveAnswers) {
    const LiveAnswers& live = report.live;
    out << "  live answers:\n";
    out << "    signed in:            " << (live.signedIn ? "yes" : "no") << "\n";
    out << "    user name:            " << OrNone(live.userName) << "\n";
    out << "    token expiry:         " << live.tokenExpiry << "\n";
    out << "    OAuth2 token expiry:  " << live.oauth2TokenExpiry << "\n";
    out << "    product name:         " << OrNone(live.productName) << "\n";
    out << "    server process name:  " << OrNone(live.serverProcessName) << "\n";
    out << "    event server name:    " << OrNone(live.eventServerName) << "\n";
    out << "    server app (plug-in): " << OrNone(live.serverAppFile) << "\n";
    out << "    server executable:    " << OrNone(live.serverAppExeFile) << "\n";
    out << "    server running:       " << (live.serverRunning ? "yes" : "no") << "\n";
  }

  WriteSessionText(out, report.session);
  WriteAccountsText(out, report.accounts);

  out << "\nMessages logged by the library (" << report.messages.size() << ")\n";
  for (const Diagnostics::Message& message : report.messages) {
    std::string text = ToUtf8(message.text);
    // Continuation lines are indented by 12 columns, the two leading spaces plus the ten-wide
    // level column, so they line up with the first line. The search resumes at at + 1 because the
    // replacement begins with a newline itself; starting at at would find it again without end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      text.replace(at, 1, "\n            ");
    }
    const std::string level = "[" + LevelName(message.level) + "]";
    // "[info]" has 6 characters and gets 4 spaces, "[warning]" has 9 and gets 1. From 10
    // characters on, one space still separates level and text; the size test also keeps the
    // unsigned subtraction from wrapping around.
    out << "  " << level << std::string(level.size() < 10 ? 10 - level.size() : 1, ' ') << text << "\n";
  }
  return out.str();
}

}  // namespace QzSSODoctor
