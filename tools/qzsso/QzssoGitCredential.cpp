// Reading git's request and provider.json's git settings, and matching hosts.
#include "QzssoGitCredential.h"

#include <strings.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/value.h>

namespace Qzsso {
namespace {

// provider.json is small; anything larger is not one.
constexpr std::streamsize kLargestProviderConfig = 1 << 20;

// Decides whether the host git asks about is one the settings list. ReadGitRequest takes the host
// from git's lines, ReadGitSettings takes the list from provider.json, and GitHostMatches splits
// both sides the same way before comparing them. Settings that cannot be read give an empty list,
// which matches nothing, so a failure there ends in a refusal.
struct HostAndPort {
  std::string host;
  std::string port;  // empty: none given
};

// Brackets stay part of the host: "[::1]:8443" gives "[::1]" and "8443".
HostAndPort Split(const std::string& text) {
  HostAndPort split;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    split.host = text.substr(0, close == std::string::npos ? std::string::npos : close + 1);
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
      split.port = text.substr(close + 2);
    return split;
  }
  const std::size_t colon = text.find(':');
  // Two or more colons without brackets mean a bare IPv6 address, so "::1" is kept whole and has
  // no port.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    split.host = text;
    return split;
  }
  split.host = text.substr(0, colon);
  split.port = text.substr(colon + 1);
  return split;
}

}  // namespace

GitRequest ReadGitRequest(std::istream& input) {
  GitRequest request;
  std::string line;
  while (std::getline(input, line) && !line.empty()) {
    // Only the first '=' separates, so "host=a=b" gives the value "a=b". A repeated key keeps its
    // last value.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "protocol") request.protocol = value;
    if (key == "host") request.host = value;
  }
  return request;
}

GitSettings ReadGitSettings(const std::string& providerConfigFile) {
  GitSettings settings;
  if (providerConfigFile.empty()) return settings;
  std::ifstream file(providerConfigFile, std::ios::binary);
  std::string text(static_cast<std::size_t>(kLargestProviderConfig) + 1, '\0');
  // Asking for one byte above the limit tells a file of exactly 1048576 bytes from a larger one. A
  // file that did not open gives a count of 0, and the empty text then fails to parse, which
  // returns the defaults.
  file.read(&text[0], kLargestProviderConfig + 1);
  if (file.gcount() > kLargestProviderConfig) return settings;
  text.resize(static_cast<std::size_t>(file.gcount()));
  Json::Value config;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &config, &errors) || !config.isObject()) return settings;
  const Json::Value& hosts = config["git_hosts"];
  if (hosts.isArray()) {
    for (const Json::Value& host : hosts) {
      if (host.isString() && !host.asString().empty()) settings.hosts.push_back(host.asString());
    }
  }
  const Json::Value& username = config["git_username"];
  if (username.isString() && !username.asString().empty()) settings.username = username.asString();
  return settings;
}

bool GitHostMatches(const std::vector<std::string>& entries, const std::string& requestHost) {
  if (requestHost.empty()) return false;
  const HostAndPort request = Split(requestHost);
  for (const std::string& entry : entries) {
    const HostAndPort allowed = Split(entry);
    if (strcasecmp(allowed.host.c_str(), request.host.c_str()) != 0) continue;
    // No default port is filled in: the entry "host:443" does not match a request for plain
    // "host".
    if (allowed.port.empty() || allowed.port == request.port) return true;
  }
  return false;
}

}  // namespace Qzsso
