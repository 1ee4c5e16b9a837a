// The JSON texts the sample plug-in exchanges with the library: tokens and cookie jars.
#pragma once

#include <cstdint>
#include <string>

namespace QzSSOSample {

// {"OAuth2TokenSpec": <the specification as given>, "OAuth2AccessToken": token}; a specification
// that is not a JSON object is written as an empty one.
std::string TokenJson(const std::string& specJson, const std::string& token);
// {"Cookies": [the session cookie]}.
std::string SessionCookieJarJson(const std::string& sessionId, std::int64_t expiry);
// The value of the cookie named "SampleUser" in a cookie jar text; "" when there is none.
std::string UserFromCookieJar(const std::string& cookieJarJson);
// The same specification written the same way whatever spacing or member order it came in, so
// that tokens are found again by it.
std::string CanonicalSpec(const std::string& specJson);

}  // namespace QzSSOSample
