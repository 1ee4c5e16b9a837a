// Starts the test OpenID provider (tests/oidc/provider.mjs on Node) on a free loopback port, talks to
// its control endpoint, and runs the scripted user agent that plays the person in the browser.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/json.h>

#ifndef QZSSO_TEST_OIDC_DIR
#error "QZSSO_TEST_OIDC_DIR must name tests/oidc (link the qzsso_test_oidc_provider target)"
#endif

namespace qzsso_test {

struct ProviderOptions {
  int accessTokenTtl = 120;
  int idTokenTtl = 120;
  int refreshTokenTtl = 3600;
  int deviceCodeTtl = 120;
  int deviceInterval = 1;  // seconds between device polls the provider asks for
  bool passwordGrant = true;
  // Serve https with a certificate from a test CA made for this provider (see TestCertificateAuthority).
  bool https = false;
  std::string certificateNames = "IP:127.0.0.1";  // the server certificate's subjectAltName
  // Behave like stricter providers (see provider.mjs).
  bool hideGrantsInDiscovery = false;
  bool emptyRefreshErrors = false;
  bool refusePublicRevocation = false;
  bool keepRefreshScope = false;
  bool lowercaseTokenType = false;
  std::string exactRedirectUri;  // when set, the only redirect address the provider accepts, port included
};

struct UserAgentResult {
  bool ok = false;
  long status = 0;    // the loopback listener's HTTP status (browser), 200 when the device page said done
  std::string body;   // the listener's page
  std::string error;  // when not ok
};

namespace detail {

// Only an absolute PATH entry counts, and only a program that it and its folder leave to root or
// this user: an empty entry would mean the working folder, and a folder others can write could
// hand the tests someone else's program.
inline bool OnlyOursOrRoots(const struct stat& status) {
  return (status.st_uid == 0 || status.st_uid == ::geteuid()) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

inline std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty() || dir[0] != '/') continue;
    char resolved[PATH_MAX];
    if (::realpath((dir + "/" + program).c_str(), resolved) == nullptr) continue;
    const std::string file = resolved;
    struct stat fileStatus {};
    struct stat folderStatus {};
    if (::stat(file.c_str(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) || !OnlyOursOrRoots(fileStatus) ||
        ::stat(file.substr(0, file.rfind('/') + 1).c_str(), &folderStatus) != 0 || !OnlyOursOrRoots(folderStatus) ||
        ::access(file.c_str(), X_OK) != 0) {
      continue;
    }
    return file;
  }
  return {};
}

// A child process with its stdout on a pipe and its stderr in a file; killed with the test process.
class Child {
 public:
  // environment: variables the script gets besides this process's own, for a secret it must not
  // get on its command line.
  Child(const std::vector<std::string>& args, const std::string& stderrFile,
        const std::vector<std::string>& environment = {}) {
    const std::string node = FindOnPath("node");
    if (node.empty()) throw std::runtime_error("node is not on PATH: run scripts/install-deps.sh");
    std::vector<char*> argv;
    std::vector<std::string> storage{node};
    storage.insert(storage.end(), args.begin(), args.end());
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Made before the fork: the child of a threaded process may only exec.
    std::vector<std::string> variables(environment);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    mPid = ::fork();
    if (mPid < 0) throw std::runtime_error("fork failed");
    if (mPid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(126);
      ::dup2(pipeFds[1], STDOUT_FILENO);
      const int errFd = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    mOut = pipeFds[0];
  }
  ~Child() {
    Stop();
    if (mOut >= 0) ::close(mOut);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of stdout, waiting at most the given time; empty on timeout or end of output.
  std::string ReadLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t newline = mBuffer.find('\n');
      if (newline != std::string::npos) {
        std::string line = mBuffer.substr(0, newline);
        mBuffer.erase(0, newline + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd fd{mOut, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(mOut, chunk, sizeof chunk);
      if (got <= 0) return {};
      mBuffer.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Everything until the end of stdout, within the limit.
  std::string ReadAll(std::chrono::milliseconds limit) {
    std::string all = std::move(mBuffer);
    mBuffer.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{mOut, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(mOut, chunk, sizeof chunk);
      if (got <= 0) break;
      all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
  }

  bool Running() {
    if (mPid <= 0) return false;
    int status = 0;
    if (::waitpid(mPid, &status, WNOHANG) == mPid) {
      mPid = -1;
      return false;
    }
    return true;
  }

  void Stop() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (!Running()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
  int mOut = -1;
  std::string mBuffer;
};

inline std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

inline void RunOpenssl(const std::string& arguments) {
  const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

inline std::string MakeTemporaryFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace detail

// A certificate authority made with openssl at test time in its own temporary folder, removed with
// it. Issue() makes a server certificate for the given subjectAltName ("IP:127.0.0.1").
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& name = "QzSSO Test CA")
      : mDir(detail::MakeTemporaryFolder("qzsso-ca")) {
    detail::RunOpenssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj '/CN=" + name +
                       "' -keyout '" + mDir + "/ca.key' -out '" + CertificateFile() + "'");
  }
  ~TestCertificateAuthority() {
    const int removed = std::system(("rm -rf '" + mDir + "'").c_str());
    static_cast<void>(removed);  // a folder left in /tmp fails no test
  }
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // The CA's certificate (PEM), as a ca_file.
  std::string CertificateFile() const { return mDir + "/ca.pem"; }

  // A server certificate and key signed by this CA; returns {certificate file, key file}.
  std::pair<std::string, std::string> Issue(const std::string& subjectAltName) {
    const std::string base = mDir + "/server-" + std::to_string(++mIssued);
    detail::RunOpenssl(
        "req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=QzSSO test provider' "
        "-keyout '" +
        base + ".key' -out '" + base + ".csr'");
    std::ofstream(base + ".ext") << "subjectAltName=" << subjectAltName << "\nbasicConstraints=CA:FALSE\n"
                                 << "extendedKeyUsage=serverAuth\n";
    detail::RunOpenssl("x509 -req -days 2 -in '" + base + ".csr' -CA '" + CertificateFile() + "' -CAkey '" + mDir +
                       "/ca.key' -CAcreateserial -extfile '" + base + ".ext' -out '" + base + ".pem'");
    return {base + ".pem", base + ".key"};
  }

 private:
  std::string mDir;
  int mIssued = 0;
};

class OidcProvider {
 public:
  explicit OidcProvider(const ProviderOptions& options = {}) {
    const std::string dir = QZSSO_TEST_OIDC_DIR;
    struct stat info {};
    if (::stat((dir + "/node_modules/oidc-provider/package.json").c_str(), &info) != 0) {
      throw std::runtime_error(dir + "/node_modules is missing: run scripts/install-deps.sh (npm ci in tests/oidc)");
    }
    // libcurl in the tests and in the server must never send loopback requests to a proxy.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    char logTemplate[] = "/tmp/qzsso-provider-XXXXXX";
    const int logFd = ::mkstemp(logTemplate);
    if (logFd >= 0) ::close(logFd);
    mLogFile = logTemplate;
    std::vector<std::string> args{dir + "/provider.mjs",
                                  "--port",
                                  "0",
                                  "--access-token-ttl",
                                  std::to_string(options.accessTokenTtl),
                                  "--id-token-ttl",
                                  std::to_string(options.idTokenTtl),
                                  "--refresh-token-ttl",
                                  std::to_string(options.refreshTokenTtl),
                                  "--device-code-ttl",
                                  std::to_string(options.deviceCodeTtl),
                                  "--device-interval",
                                  std::to_string(options.deviceInterval)};
    if (!options.passwordGrant) args.push_back("--no-password-grant");
    if (options.https) {
      mCertificateAuthority = std::make_unique<TestCertificateAuthority>();
      const auto [certificate, key] = mCertificateAuthority->Issue(options.certificateNames);
      args.insert(args.end(), {"--tls-cert", certificate, "--tls-key", key});
    }
    const std::pair<bool, const char*> flags[] = {
        {options.hideGrantsInDiscovery, "--hide-grants-in-discovery"},
        {options.emptyRefreshErrors, "--empty-refresh-errors"},
        {options.refusePublicRevocation, "--refuse-public-revocation"},
        {options.keepRefreshScope, "--keep-refresh-scope"},
        {options.lowercaseTokenType, "--lowercase-token-type"},
    };
    for (const auto& [set, flag] : flags) {
      if (set) args.push_back(flag);
    }
    if (!options.exactRedirectUri.empty()) args.insert(args.end(), {"--exact-redirect-uri", options.exactRedirectUri});
    // Node takes a second or two to load the provider; a machine busy with a parallel test run
    // can make that many times longer, and waiting costs nothing when it is quick. A start that
    // stalled altogether (seen rarely on loaded machines) gets one fresh process.
    const char* issuerStart = options.https ? "https://127.0.0.1:" : "http://127.0.0.1:";
    for (int attempt = 0; attempt < 2 && mIssuer.rfind(issuerStart, 0) != 0; ++attempt) {
      mChild = std::make_unique<detail::Child>(args, mLogFile);
      mIssuer = mChild->ReadLine(std::chrono::seconds(60));
    }
    if (mIssuer.rfind(issuerStart, 0) != 0) {
      const std::string log = detail::ReadText(mLogFile);
      mChild.reset();
      throw std::runtime_error("the test provider did not start; its output: " + log.substr(0, 2000));
    }
  }
  ~OidcProvider() {
    mChild.reset();
    ::unlink(mLogFile.c_str());
  }
  OidcProvider(const OidcProvider&) = delete;
  OidcProvider& operator=(const OidcProvider&) = delete;

  const std::string& Issuer() const { return mIssuer; }
  // The CA that issued an https provider's certificate (PEM); empty over http.
  std::string CaFile() const {
    return mCertificateAuthority ? mCertificateAuthority->CertificateFile() : std::string();
  }

  // Ends the provider: its port then refuses connections.
  void Stop() { mChild.reset(); }

  // A provider.json for this provider in dir; returns its path.
  // extraMembers: more members of the object, as JSON text without the braces ("\"proxy\": \"...\"").
  std::string WriteProviderJson(const std::string& dir, const std::string& clientId = "qzsso-test",
                                const std::string& scopes = "openid profile email",
                                const std::string& extraMembers = std::string()) const {
    const std::string path = dir + "/provider.json";
    std::ofstream out(path, std::ios::trunc);
    out << "{\"issuer\": \"" << mIssuer << "\", \"client_id\": \"" << clientId << "\", \"scopes\": \"" << scopes << "\""
        << (extraMembers.empty() ? "" : ", " + extraMembers) << "}\n";
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
  }

  // POST /control/<action> with a JSON body; returns the JSON answer (throws when it fails).
  Json::Value Control(const std::string& action, const Json::Value& body = Json::Value(Json::objectValue)) const {
    Json::StreamWriterBuilder writer;
    const std::string text = Json::writeString(writer, body);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    const std::string url = mIssuer + "/control/" + action;
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    if (mCertificateAuthority) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, CaFile().c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &detail::CollectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    if (code != CURLE_OK || status != 200) throw std::runtime_error("control " + action + " failed: " + answer);
    return detail::ParseJson(answer);
  }

  // The person signs in at the authorization address (or refuses, with abort) and the browser
  // delivers the provider's redirect to the loopback listener.
  UserAgentResult Browser(const std::string& authorizationUrl, const std::string& login, bool abort = false) const {
    std::vector<std::string> args{std::string(QZSSO_TEST_OIDC_DIR) + "/useragent.mjs", "browser", authorizationUrl,
                                  login};
    if (abort) args.push_back("--abort");
    return RunUserAgent(args);
  }

  // The person enters the user code at the verification address and signs in (or refuses).
  UserAgentResult Device(const std::string& verificationUri, const std::string& userCode, const std::string& login,
                         bool abort = false) const {
    std::vector<std::string> args{std::string(QZSSO_TEST_OIDC_DIR) + "/useragent.mjs", "device", verificationUri,
                                  userCode, login};
    if (abort) args.push_back("--abort");
    return RunUserAgent(args);
  }

 private:
  UserAgentResult RunUserAgent(const std::vector<std::string>& args) const {
    detail::Child agent(args, mLogFile + ".agent");
    const std::string output = agent.ReadAll(std::chrono::seconds(30));
    agent.Stop();
    ::unlink((mLogFile + ".agent").c_str());
    const std::size_t lastLine = output.find_last_of('\n', output.size() >= 2 ? output.size() - 2 : 0);
    const Json::Value result = detail::ParseJson(lastLine == std::string::npos ? output : output.substr(lastLine + 1));
    UserAgentResult answer;
    answer.ok = result["ok"].asBool();
    answer.status = result["status"].isIntegral() ? result["status"].asInt() : 0;
    answer.body = result["body"].isString() ? result["body"].asString() : std::string();
    answer.error = result["error"].isString() ? result["error"].asString() : std::string();
    if (!answer.ok && answer.error.empty()) answer.error = "the user agent gave no result: " + output.substr(0, 500);
    return answer;
  }

  std::unique_ptr<TestCertificateAuthority> mCertificateAuthority;
  std::unique_ptr<detail::Child> mChild;
  std::string mIssuer;
  std::string mLogFile;
};

}  // namespace qzsso_test
