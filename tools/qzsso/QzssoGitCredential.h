// git's credential-helper protocol (gitcredentials(7)): which hosts get the session's token, and
// the attribute lines read and written.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace Qzsso {

struct GitRequest {
  std::string protocol;
  std::string host;  // as git sends it: "name" or "name:port"
};

// Reads "key=value" lines up to an empty line or the end; other keys are skipped.
GitRequest ReadGitRequest(std::istream& input);

// From provider.json: "git_hosts" (a list of "host" or "host:port") and "git_username" ("oauth2"
// when missing). No hosts when the file or the keys are missing or of the wrong kind.
struct GitSettings {
  std::vector<std::string> hosts;
  std::string username = "oauth2";
};
GitSettings ReadGitSettings(const std::string& providerConfigFile);

// An entry "host" matches that host on any port, "host:port" only that port; host names are
// compared without regard to case, and "[v6]" addresses whole.
bool GitHostMatches(const std::vector<std::string>& entries, const std::string& requestHost);

}  // namespace Qzsso
