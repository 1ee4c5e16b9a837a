// The status as a person reads it.
#include <ctime>
#include <sstream>

#include "QzssoReports.h"

namespace Qzsso {

namespace {

// Builds the plain-text form of a StatusReport. StatusText returns early with a sign-in hint when
// nobody is signed in; otherwise it lists the user, the account, where the session is kept and the
// held tokens, each with its scope and expiry in local time. Missing values show as "(none)",
// except the e-mail address, which is left out.
std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

std::string LocalTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&time, &parts);
  char text[64] = {};
  // For a four-digit year the date and time take 19 of the 64 bytes, which leaves room for the
  // zone name.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &parts);
  return text;
}

}  // namespace

std::string StatusText(const StatusReport& status) {
  std::ostringstream out;
  if (!status.signedIn) {
    out << "Not signed in";
    if (!status.serverName.empty()) out << " (account " << status.serverName << ")";
    out << ". Sign in with: qzsso login\n";
    return out.str();
  }
  out << "Signed in as " << OrNone(status.name);
  if (!status.email.empty()) out << " <" << status.email << ">";
  out << "\n  subject:  " << OrNone(status.subject) << "\n";
  out << "  account:  " << OrNone(status.serverName) << "\n";
  out << "  session:  " << OrNone(status.store) << "\n";
  out << "  tokens:   " << status.tokens.size() << "\n";
  for (const HeldToken& token : status.tokens) {
    out << "    " << OrNone(token.scope) << ": valid until " << LocalTime(token.expiresAt) << "\n";
  }
  return out.str();
}

}  // namespace Qzsso
