// The server and session part of the report, through SSOClientPrivate::Ping and GetSessionState.
#include "DoctorSession.h"

#include "DoctorAccounts.h"

#include <ctime>
#include <map>

#include <QzSSOServices/QzSSOServices.h>

#include "SessionStateJson.h"

namespace QzSSODoctor {

namespace {

using Quenthal::SSOServices::SSOClientPrivate;

// Gathers what the loaded plug-in says of its server once, then renders that one SessionReport
// twice, as text and as JSON. CollectSession takes the ping's details first and asks for the
// session state only after an answered ping, so asked, serverAnswered and hasState become true in
// that order. Both writers leave out what lies behind a flag that is still false, because those
// fields hold only their defaults. A detail missing from the ping's map becomes an empty string,
// which the writers treat as not given. Of the tokens, only scope and expiry pass through here.
std::string Member(const std::map<std::string, std::string>& details, const char* name) {
  const auto found = details.find(name);
  return found == details.end() ? std::string() : found->second;
}

using QzSSOTools::JsonText;

// Zero and negative values count as "no time" and print as "(none)", while 86400 prints as
// "1970-01-02 00:00:00 UTC". With a four-digit year the text has 23 characters, so the 32-byte
// buffer also holds the terminator.
std::string Time(std::int64_t seconds) {
  if (seconds <= 0) return "(none)";
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// Text that parses to null leaves hasState false and the rest of the report untouched. Past that
// check, a missing key takes the fallback beside it: signed out, time 0 or not possible.
void ReadState(const std::string& text, SessionReport& session) {
  const Json::Value state = QzSSOTools::ParseSessionState(text);
  if (state.isNull()) return;
  session.hasState = true;
  session.signedIn = state.get("signed_in", false).asBool();
  session.loginTime = state.get("login_time", 0).asInt64();
  session.refreshPossible = state.get("refresh_possible", false).asBool();
  session.store = JsonText(state["store"]);
  session.storeReason = JsonText(state["store_reason"]);
  const QzSSOTools::SessionUser user = QzSSOTools::SessionUserOf(state);
  session.subject = user.subject;
  // The preferred user name wins, and the plain name stands in only when that is empty. With both
  // empty, displayName stays empty and the text report prints "(none)".
  session.displayName = user.preferredUsername.empty() ? user.name : user.preferredUsername;
  session.email = user.email;
  session.tokens = QzSSOTools::SessionTokensOf(state);
  // state is const, so looking up an absent key yields a null value and inserts nothing. isObject
  // then skips the block, and hasLastSignOut stays false.
  const Json::Value& signOut = state["last_sign_out"];
  if (signOut.isObject()) {
    session.hasLastSignOut = true;
    session.lastSignOutTime = signOut.get("at", 0).asInt64();
    session.lastSignOutRevoked = signOut.get("revoked", false).asBool();
    session.lastSignOutRevocationError = JsonText(signOut["revocation_error"]);
  }
  const Json::Value& provider = state["provider"];
  if (provider.isObject()) {
    session.issuer = JsonText(provider["issuer"]);
    session.providerConfigFile = JsonText(provider["config_file"]);
    session.discovered = provider.get("discovered", false).asBool();
    session.discoveryError = JsonText(provider["discovery_error"]);
    session.revocation = provider.get("revocation", false).asBool();
    session.endSession = provider.get("end_session", false).asBool();
    session.providerError = JsonText(provider["error"]);
    // An absent "flows" is null, which iterates as an empty list, so flows simply stays empty.
    for (const Json::Value& flow : provider["flows"]) session.flows.push_back(JsonText(flow));
  }
}

}  // namespace

// Ping fills the map even when nobody answers: the socket and the error are read from it whatever
// it returned, and only a return of exactly 1 counts as an answer.
SessionReport CollectSession() {
  SessionReport session;
  std::map<std::string, std::string> details;
  const int answered = SSOClientPrivate::Ping(details);
  session.socket = Member(details, "socket");
  // The socket, not Ping's result, tells whether there is a server to speak of. Without one the
  // report keeps its defaults, the text section is left out and the JSON is null.
  session.asked = !session.socket.empty();
  if (!session.asked) return session;
  session.serverAnswered = answered == 1;
  session.serverError = Member(details, "error");
  session.serverName = Member(details, "server_name");
  session.serverVersion = Member(details, "server_version");
  session.processId = Member(details, "pid");
  session.protocol = Member(details, "protocol");
  if (session.serverAnswered) ReadState(SSOClientPrivate::GetSessionState(), session);
  return session;
}

// Appends to the caller's stream and ends at the first level that was not reached: nothing at all
// when not asked, "running:  no" without an answer, "not readable" without a state.
void WriteSessionText(std::ostringstream& out, const SessionReport& session) {
  if (!session.asked) return;
  out << "\nSSO server\n";
  out << "  socket:   " << session.socket << "\n";
  if (!session.serverAnswered) {
    out << "  running:  no" << (session.serverError.empty() ? "" : " (" + session.serverError + ")") << "\n";
    out << "  (a host's first request starts it; the diagnosis does not)\n";
    return;
  }
  out << "  running:  yes, process " << session.processId << "\n";
  out << "  name:     " << session.serverName << "\n";
  out << "  version:  " << session.serverVersion << " (protocol " << session.protocol << ")\n";
  if (!session.hasState) {
    out << "  status:   not readable\n";
    return;
  }
  out << "\nOpenID provider\n";
  // A provider error takes the place of the issuer, discovery and flow lines. The session part
  // below is still written, since it does not depend on the provider.
  if (!session.providerError.empty()) {
    out << "  error:        " << session.providerError << "\n";
  } else {
    out << "  issuer:       " << OrNone(session.issuer) << "\n";
    out << "  config file:  " << OrNone(session.providerConfigFile) << "\n";
    // A failed discovery with the error "timeout" prints "failed: timeout"; with no error text it
    // prints just "failed".
    out << "  discovery:    "
        << (session.discovered ? "reachable"
                               : "failed" + (session.discoveryError.empty() ? "" : ": " + session.discoveryError))
        << "\n";
    std::string flows;
    // The separator depends on what has been joined so far, so "a" and "b" become "a, b" with no
    // leading comma.
    for (const std::string& flow : session.flows) flows += (flows.empty() ? "" : ", ") + flow;
    out << "  flows:        " << OrNone(flows) << "\n";
    out << "  revocation:   " << (session.revocation ? "yes" : "no") << "\n";
    out << "  end session:  " << (session.endSession ? "yes" : "no") << "\n";
  }
  out << "\nSession\n";
  // The store and the last sign-out come before the signed-in check on purpose of order: a report
  // for a signed-out session still shows both.
  if (!session.store.empty()) {
    out << "  stored in:  " << StoreInWords(session.store)
        << (session.storeReason.empty() ? "" : " (" + session.storeReason + ")") << "\n";
  }
  if (session.hasLastSignOut) {
    out << "  last sign-out:  " << Time(session.lastSignOutTime)
        << (session.lastSignOutRevoked
                ? ", the provider revoked the tokens"
                : ", the provider did not revoke the tokens (" + OrNone(session.lastSignOutRevocationError) + ")")
        << "\n";
  }
  if (!session.signedIn) {
    out << "  signed in:  no\n";
    return;
  }
  out << "  signed in:  yes, as " << OrNone(session.displayName) << " (subject " << OrNone(session.subject) << ")\n";
  out << "  e-mail:     " << OrNone(session.email) << "\n";
  out << "  since:      " << Time(session.loginTime) << "\n";
  out << "  refresh:    " << (session.refreshPossible ? "possible" : "not possible") << "\n";
  out << "  tokens (" << session.tokens.size() << ", never shown):\n";
  for (const SessionToken& token : session.tokens) {
    // A token with an expiry of 0 prints "valid until (none)", because Time treats 0 as no time.
    out << "    " << OrNone(token.scope) << ": valid until " << Time(token.expiresAt) << "\n";
  }
}

// Gives null when nothing was asked, an object with only "server" when no state came back, and
// otherwise "server", "provider" and "session" together. A reader must therefore test for the last
// two before using them.
Json::Value SessionJson(const SessionReport& session) {
  if (!session.asked) return Json::Value();
  Json::Value root(Json::objectValue);
  Json::Value server(Json::objectValue);
  server["socket"] = session.socket;
  server["running"] = session.serverAnswered;
  if (!session.serverError.empty()) server["error"] = session.serverError;
  // These keys exist only for a server that answered; "socket" and "running" are there in both
  // cases.
  if (session.serverAnswered) {
    server["name"] = session.serverName;
    server["version"] = session.serverVersion;
    server["pid"] = session.processId;
    server["protocol"] = session.protocol;
  }
  root["server"] = server;
  if (!session.hasState) return root;

  Json::Value provider(Json::objectValue);
  if (!session.providerError.empty()) {
    provider["error"] = session.providerError;
  } else {
    provider["issuer"] = session.issuer;
    provider["configFile"] = session.providerConfigFile;
    provider["discovered"] = session.discovered;
    if (!session.discoveryError.empty()) provider["discoveryError"] = session.discoveryError;
    Json::Value flows(Json::arrayValue);
    for (const std::string& flow : session.flows) flows.append(flow);
    provider["flows"] = flows;
    provider["revocation"] = session.revocation;
    provider["endSession"] = session.endSession;
  }
  root["provider"] = provider;

  Json::Value signedIn(Json::objectValue);
  signedIn["signedIn"] = session.signedIn;
  signedIn["store"] = session.store;
  signedIn["storeReason"] = session.storeReason;
  if (session.hasLastSignOut) {
    Json::Value signOut(Json::objectValue);
    // The cast names JsonCpp's own 64-bit type. Where std::int64_t is a long and Json::Int64 a
    // long long, the bare value would be ambiguous among Value's constructors.
    signOut["at"] = static_cast<Json::Int64>(session.lastSignOutTime);
    signOut["revoked"] = session.lastSignOutRevoked;
    if (!session.lastSignOutRevocationError.empty()) signOut["revocationError"] = session.lastSignOutRevocationError;
    signedIn["lastSignOut"] = signOut;
  }
  // Signed out, these keys are absent rather than empty, while "signedIn", "store" and
  // "storeReason" are written either way.
  if (session.signedIn) {
    signedIn["subject"] = session.subject;
    signedIn["name"] = session.displayName;
    signedIn["email"] = session.email;
    signedIn["loginTime"] = static_cast<Json::Int64>(session.loginTime);
    signedIn["refreshPossible"] = session.refreshPossible;
    Json::Value tokens(Json::arrayValue);
    for (const SessionToken& token : session.tokens) {
      Json::Value entry(Json::objectValue);
      entry["scope"] = token.scope;
      entry["expiresAt"] = static_cast<Json::Int64>(token.expiresAt);
      tokens.append(entry);
    }
    signedIn["tokens"] = tokens;
  }
  root["session"] = signedIn;
  return root;
}

}  // namespace QzSSODoctor
