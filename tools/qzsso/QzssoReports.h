// What qzsso prints: the status in words or as JSON, a token's JSON, kubectl's ExecCredential.
#pragma once

#include <string>

#include "QzssoSession.h"

namespace Qzsso {

std::string StatusText(const StatusReport& status);
std::string StatusJson(const StatusReport& status);
std::string TokenJson(const AccessToken& token);
// client.authentication.k8s.io/v1, with the expiry in RFC 3339 (UTC).
std::string ExecCredentialJson(const AccessToken& token);

// Seconds since the epoch as "2026-12-25T11:15:58Z".
std::string Rfc3339(std::int64_t seconds);

}  // namespace Qzsso
