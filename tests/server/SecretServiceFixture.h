// A real Secret Service for a test: a private D-Bus session bus (its own configuration, no service
// activation) with gnome-keyring-daemon's secrets component on it, its login collection created and
// unlocked with a test password, all in temporary folders. python3-secretstorage looks from outside.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/value.h>
#include <sys/types.h>

#include "ServerTestSupport.h"

namespace QzSSO::ServerTest {

class SecretServiceFixture {
 public:
  // home is the HOME the keyring daemon keeps its keyrings under.
  explicit SecretServiceFixture(std::string home);
  ~SecretServiceFixture();
  SecretServiceFixture(const SecretServiceFixture&) = delete;
  SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;

  // Empty when the bus and the keyring run; otherwise why not (a tool missing, a start failed).
  const std::string& Problem() const { return mProblem; }
  const std::string& Address() const { return mAddress; }

  // Starts the keyring daemon (again) and waits for its unlocked default collection; false on failure.
  bool StartKeyring();
  // Ends the keyring daemon and waits for it; the bus stays.
  void StopKeyring();

  // Every item of every collection: [{label, attributes{}, locked, secret}] (no secret when locked).
  Json::Value Items() const;
  // The items whose attributes include these.
  std::vector<Json::Value> ItemsWith(const std::map<std::string, std::string>& attributes) const;
  bool Lock() const;
  bool Put(const std::string& label, const std::string& schema, const std::map<std::string, std::string>& attributes,
           const std::string& secret) const;

 private:
  // Runs the looking tool with the bus address; its standard output, or nullopt when it failed.
  std::optional<std::string> Look(const std::vector<std::string>& arguments, const std::string& input = {}) const;

  TemporaryFolder mFolder;
  std::string mHome;
  std::string mAddress;
  std::string mProblem;
  pid_t mBus = -1;
  pid_t mKeyring = -1;
};

}  // namespace QzSSO::ServerTest
