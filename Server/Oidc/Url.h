// Addresses and form bodies: percent-encoding, query texts, and which hosts count as loopback.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace QzSSO::Oidc {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string PercentEncode(const std::string& text);
// Decodes %XX and, as forms and queries do, '+' as a space; malformed escapes are kept as written.
std::string PercentDecode(const std::string& text);

// "a=1&b=2", each name and value percent-encoded.
std::string EncodeParameters(const Parameters& parameters);
// Appends the parameters to an address that may already have a query (and keeps its fragment out).
std::string AppendQuery(const std::string& url, const Parameters& parameters);
// "a=1&b=2" into its pairs, decoded, in order; empty names are skipped.
Parameters ParseQuery(const std::string& query);
// The first value of the name; empty when absent.
std::string FindParameter(const Parameters& parameters, const std::string& name);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without the brackets of an IPv6 address
  int port = 0;
};
// Parsed with libcurl's URL parser; false for anything it does not accept as an absolute URL.
bool SplitUrl(const std::string& url, UrlParts& parts);

// 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackHost(const std::string& host);
// https, or http to a loopback host: the only addresses the server talks to a provider on.
bool IsAllowedProviderUrl(const std::string& url);
// scheme://host[:port]/path of an address, without query or fragment: what may appear in a message.
std::string UrlForMessages(const std::string& url);

}  // namespace QzSSO::Oidc
