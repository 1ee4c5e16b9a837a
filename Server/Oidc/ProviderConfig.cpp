// provider.json: where it is looked for and what it must hold.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Server/Oidc/JsonText.h"
#include "Server/Oidc/OidcClient.h"
#include "Server/Oidc/RedirectListener.h"
#include "Shared/StdUtil/StdFileTrust.h"

namespace QzSSO::Oidc {

namespace {

constexpr const char* kFileName = "provider.json";
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Error Invalid(const std::string& file, const std::string& what) {
  return MakeError("provider_unavailable", "The provider configuration " + file + " is not usable: " + what);
}

void AddScope(std::vector<std::string>& scopes, const std::string& scope) {
  if (scope.empty()) return;
  for (const std::string& known : scopes) {
    if (known == scope) return;
  }
  scopes.push_back(scope);
}

}  // namespace

ProviderConfigLocations DefaultProviderConfigLocations(const std::string& explicitFile,
                                                       const std::string& bundleResourcesDir) {
  ProviderConfigLocations locations;
  locations.explicitFile = explicitFile;
  locations.bundleResourcesDir = bundleResourcesDir;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    locations.userConfigDir = std::string(configHome) + "/qzsso";
  } else if (home != nullptr && home[0] == '/') {
    locations.userConfigDir = std::string(home) + "/.config/qzsso";
  }
  return locations;
}

Result<ProviderConfig> LoadProviderConfig(const ProviderConfigLocations& locations) {
  std::vector<std::string> candidates;
  if (!locations.explicitFile.empty()) {
    candidates.push_back(locations.explicitFile);
  } else {
    for (const std::string& dir : {locations.userConfigDir, locations.bundleResourcesDir, locations.systemConfigDir}) {
      if (dir.empty()) continue;
      if (!locations.serverName.empty()) candidates.push_back(dir + "/" + locations.serverName + "/" + kFileName);
      candidates.push_back(dir + "/" + kFileName);
    }
  }
  for (const std::string& candidate : candidates) {
    if (!IsRegularFile(candidate)) continue;
    const Quenthal::StdUtil::StdFileTrust::Verdict trust = Quenthal::StdUtil::StdFileTrust::CheckFile(candidate);
    if (!trust.trusted) {
      if (locations.onRefused)
        locations.onRefused(Quenthal::StdUtil::StdFileTrust::RefusalMessage(candidate, trust.reason));
      continue;
    }
    // The system folder's files, the account's own and the shared one, are every user's.
    const std::string& system = locations.systemConfigDir;
    const bool machineWide =
        !system.empty() &&
        (candidate == system + "/" + kFileName ||
         (!locations.serverName.empty() && candidate == system + "/" + locations.serverName + "/" + kFileName));
    std::ifstream in(candidate, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return Invalid(candidate, "it cannot be read.");
    if (text.str().size() > kMaxConfigBytes) return Invalid(candidate, "it is larger than 1 MiB.");
    Result<ProviderConfig> config = ParseProviderConfig(text.str(), candidate);
    if (config) config.Value().machineWide = machineWide;
    return config;
  }
  std::string tried;
  for (const std::string& candidate : candidates) tried += (tried.empty() ? "" : ", ") + candidate;
  return MakeError("provider_unavailable", "No provider configuration found (looked for " + tried + ").");
}

Result<ProviderConfig> ParseProviderConfig(const std::string& jsonText, const std::string& sourceFile) {
  const std::optional<Json::Value> root = ParseJsonObject(jsonText);
  if (!root) return Invalid(sourceFile, "it is not a JSON object.");
  ProviderConfig config;
  config.sourceFile = sourceFile;
  for (const char* name : {"issuer", "client_id", "client_secret", "audience", "entitlements_claim", "account_url",
                           "ca_file", "proxy", "redirect_uri", "store"}) {
    if (root->isMember(name) && !(*root)[name].isString()) {
      return Invalid(sourceFile, std::string("\"") + name + "\" must be a string.");
    }
  }
  config.issuer = StringMember(*root, "issuer");
  config.clientId = StringMember(*root, "client_id");
  config.clientSecret = StringMember(*root, "client_secret");
  config.audience = StringMember(*root, "audience");
  config.store = StringMember(*root, "store");
  if (!config.store.empty() && config.store != "keyring" && config.store != "file") {
    return Invalid(sourceFile, "\"store\" must be \"keyring\" or \"file\".");
  }
  config.caFile = StringMember(*root, "ca_file");
  if (!config.caFile.empty() && config.caFile.front() != '/') {
    const std::size_t slash = sourceFile.rfind('/');
    if (slash != std::string::npos) config.caFile = sourceFile.substr(0, slash + 1) + config.caFile;
  }
  config.proxy = StringMember(*root, "proxy");
  config.accountUrl = StringMember(*root, "account_url");
  if (!config.accountUrl.empty() && config.accountUrl.rfind("https://", 0) != 0 &&
      config.accountUrl.rfind("http://", 0) != 0) {
    return Invalid(sourceFile, "\"account_url\" must be an http or https address.");
  }
  if (root->isMember("entitlements_claim")) config.entitlementsClaim = StringMember(*root, "entitlements_claim");
  if (config.issuer.empty()) return Invalid(sourceFile, "\"issuer\" is missing.");
  if (config.clientId.empty()) return Invalid(sourceFile, "\"client_id\" is missing.");
  config.redirectUri = StringMember(*root, "redirect_uri");
  if (root->isMember("redirect_uri")) {
    LoopbackRedirect redirect;
    std::string why;
    if (!ParseLoopbackRedirect(config.redirectUri, redirect, why)) {
      return Invalid(sourceFile, "\"redirect_uri\" " + why + ".");
    }
  }

  config.scopes.push_back("openid");
  const Json::Value& scopes = (*root)["scopes"];
  if (scopes.isString()) {
    std::istringstream words(scopes.asString());
    for (std::string scope; words >> scope;) AddScope(config.scopes, scope);
  } else if (scopes.isArray()) {
    for (const Json::Value& scope : scopes) {
      if (!scope.isString() || scope.asString().find(' ') != std::string::npos) {
        return Invalid(sourceFile, "\"scopes\" must hold single scope names.");
      }
      AddScope(config.scopes, scope.asString());
    }
  } else if (!scopes.isNull()) {
    return Invalid(sourceFile, "\"scopes\" must be an array of strings or a space-separated string.");
  }

  const Json::Value& grants = (*root)["grant_types_supported"];
  if (grants.isArray()) {
    config.grantTypes.emplace();
    for (const Json::Value& grant : grants) {
      if (!grant.isString() || grant.asString().empty()) {
        return Invalid(sourceFile, "\"grant_types_supported\" must hold grant type names.");
      }
      config.grantTypes->push_back(grant.asString());
    }
  } else if (!grants.isNull()) {
    return Invalid(sourceFile, "\"grant_types_supported\" must be an array of strings.");
  }

  const Json::Value& extra = (*root)["extra_authorization_parameters"];
  if (extra.isObject()) {
    for (const std::string& name : extra.getMemberNames()) {
      if (!extra[name].isString()) {
        return Invalid(sourceFile, "\"extra_authorization_parameters\" must map names to strings.");
      }
      config.extraAuthorizationParameters[name] = extra[name].asString();
    }
  } else if (!extra.isNull()) {
    return Invalid(sourceFile, "\"extra_authorization_parameters\" must be an object.");
  }
  return config;
}

}  // namespace QzSSO::Oidc
