// Folders listed with POSIX calls, and one short connection per running server, every read bounded.
#include "DoctorAccounts.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Protocol/Messages.h"
#include "Protocol/ProtocolNames.h"
#include "Protocol/SocketFolder.h"

namespace QzSSODoctor {
namespace {

constexpr int kAnswerMilliseconds = 5000;

std::string Folder(const char* variable, const char* homeRelative) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value) + "/qzsso";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + homeRelative;
  return std::string();
}

// The folder where the servers listen, as the plug-in finds it (it is the same for every name
// unless a socket path would be too long, and then only that account's server is missed).
std::string SocketFolder(const QzSSO::Protocol::SocketFolderPlace& place) {
  std::string error;
  return QzSSO::Protocol::ChooseSocketFolder(place, "Quenthal.SSO.DefaultServer-v2",
                                             QzSSO::Protocol::FolderRole::kClient, error);
}

// The names in the folder that end with suffix (without it), or that are folders holding file.
std::vector<std::string> NamesIn(const std::string& folder, const std::string& suffix, const std::string& file = {}) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
  if (!directory) return names;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!suffix.empty() && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name.substr(0, name.size() - suffix.size()));
    } else if (!file.empty()) {
      struct stat status {};
      if (::stat((folder + "/" + name + "/" + file).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        names.push_back(name);
      }
    }
  }
  return names;
}

std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// The answers to hello, status and provider on one connection; empty values when it does not answer.
std::map<std::string, Json::Value> Ask(const std::string& socketPath) {
  std::map<std::string, Json::Value> answers;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || socketPath.size() >= sizeof address.sun_path) {
    if (fd >= 0) ::close(fd);
    return answers;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  std::string refusal;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !QzSSO::Protocol::TrustConnectedServer(fd, socketPath, refusal)) {
    ::close(fd);
    return answers;
  }
  std::string buffer;
  for (const char* op : {QzSSO::Protocol::Op::kHello, QzSSO::Protocol::Op::kStatus, QzSSO::Protocol::Op::kProvider}) {
    const std::string line = QzSSO::Protocol::ToLine(QzSSO::Protocol::MakeRequest(op, op));
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) break;
    std::size_t newline = std::string::npos;
    pollfd waiting{fd, POLLIN, 0};
    // Bounded: a few reads, each waiting at most the answer time.
    for (int reads = 0; reads < 64 && (newline = buffer.find('\n')) == std::string::npos; ++reads) {
      if (::poll(&waiting, 1, kAnswerMilliseconds) <= 0) break;
      char chunk[8192];
      const ssize_t count = ::read(fd, chunk, sizeof chunk);
      if (count <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(count));
    }
    if (newline == std::string::npos) break;
    const std::optional<Json::Value> answer = QzSSO::Protocol::ParseObjectLine(buffer.substr(0, newline));
    buffer.erase(0, newline + 1);
    if (answer && (*answer)["ok"].asBool()) answers[op] = *answer;
  }
  ::close(fd);
  return answers;
}

// The issuer a provider.json names; empty when it cannot be read.
std::string IssuerIn(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::optional<Json::Value> root = QzSSO::Protocol::ParseObjectLine(text.str());
  return root ? TextOf((*root)["issuer"]) : std::string();
}

}  // namespace

std::vector<AccountReport> CollectAccounts() {
  std::map<std::string, AccountReport> accounts;
  const QzSSO::Protocol::SocketFolderPlace place = QzSSO::Protocol::ThisProcessPlace();
  const std::string socketFolder = SocketFolder(place);
  const std::string& stateFolder = place.stateDirectory;
  for (const std::string& configFolder : {Folder("XDG_CONFIG_HOME", "/.config/qzsso"), std::string("/etc/qzsso")}) {
    for (const std::string& name : NamesIn(configFolder, std::string(), "provider.json")) {
      AccountReport& account = accounts[name];
      if (account.providerConfigFile.empty()) {
        account.providerConfigFile = configFolder + "/" + name + "/provider.json";
        account.providerIssuer = IssuerIn(account.providerConfigFile);
      }
    }
  }
  for (const std::string& name : NamesIn(stateFolder, ".session")) {
    accounts[name].sessionFile = stateFolder + "/" + name + ".session";
  }
  for (const std::string& name : NamesIn(socketFolder, ".sock")) {
    std::map<std::string, Json::Value> answers = Ask(socketFolder + "/" + name + ".sock");
    if (answers.count(QzSSO::Protocol::Op::kHello) == 0) continue;
    AccountReport& account = accounts[name];
    account.running = true;
    account.processId = answers[QzSSO::Protocol::Op::kHello]["pid"].asString();
    if (answers[QzSSO::Protocol::Op::kHello]["pid"].isIntegral()) {
      account.processId = std::to_string(answers[QzSSO::Protocol::Op::kHello]["pid"].asInt64());
    }
    const Json::Value& status = answers[QzSSO::Protocol::Op::kStatus];
    account.signedIn = status["signed_in"].asBool();
    account.subject = TextOf(status["claims"]["sub"]);
    account.displayName = TextOf(status["claims"]["preferred_username"]);
    if (account.displayName.empty()) account.displayName = TextOf(status["claims"]["name"]);
    account.store = TextOf(status[QzSSO::Protocol::Status::kStore]);
    account.storeReason = TextOf(status[QzSSO::Protocol::Status::kStoreReason]);
    const Json::Value& provider = answers[QzSSO::Protocol::Op::kProvider];
    if (provider.isObject()) {
      account.providerIssuer = TextOf(provider["issuer"]);
      account.providerConfigFile = TextOf(provider["config_file"]);
    }
  }
  std::vector<AccountReport> list;
  for (auto& [name, account] : accounts) {
    account.serverName = name;
    list.push_back(account);
  }
  return list;
}

std::string StoreInWords(const std::string& store) {
  if (store == "keyring") return "the desktop keyring";
  if (store == "file") return "the session file";
  if (store == "memory") return "memory only (nothing written)";
  return store;
}

void WriteAccountsText(std::ostringstream& out, const std::vector<AccountReport>& accounts) {
  out << "\nAccounts of this user (" << accounts.size() << " found)\n";
  for (const AccountReport& account : accounts) {
    out << "  " << account.serverName << "\n";
    out << "    provider:   " << (account.providerIssuer.empty() ? std::string("(none found)") : account.providerIssuer)
        << (account.providerConfigFile.empty() ? "" : " (" + account.providerConfigFile + ")") << "\n";
    if (!account.running) {
      out << "    server:     not running\n";
      out << "    stored in:  "
          << (account.sessionFile.empty() ? "no session file; a keyring item is read by the server when it runs"
                                          : "the session file " + account.sessionFile)
          << "\n";
      continue;
    }
    out << "    server:     running, process " << account.processId << "\n";
    out << "    signed in:  "
        << (account.signedIn ? "yes, as " + (account.displayName.empty() ? account.subject : account.displayName)
                             : std::string("no"))
        << "\n";
    out << "    stored in:  " << StoreInWords(account.store)
        << (account.storeReason.empty() ? "" : " (" + account.storeReason + ")") << "\n";
  }
}

Json::Value AccountsJson(const std::vector<AccountReport>& accounts) {
  Json::Value list(Json::arrayValue);
  for (const AccountReport& account : accounts) {
    Json::Value entry(Json::objectValue);
    entry["serverName"] = account.serverName;
    entry["issuer"] = account.providerIssuer;
    entry["configFile"] = account.providerConfigFile;
    entry["running"] = account.running;
    if (account.running) {
      entry["pid"] = account.processId;
      entry["signedIn"] = account.signedIn;
      entry["name"] = account.displayName;
      entry["subject"] = account.subject;
      entry["store"] = account.store;
      entry["storeReason"] = account.storeReason;
    }
    if (!account.sessionFile.empty()) entry["sessionFile"] = account.sessionFile;
    list.append(entry);
  }
  return list;
}

}  // namespace QzSSODoctor
