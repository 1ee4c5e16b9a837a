// The desktop keyring through the Secret Service (libsecret): items of one schema, found by their
// attributes, each holding one secret, in the service's default collection.
//
// Every call blocks its thread (libsecret runs its own main context inside), so callers keep it off
// the I/O thread; every call ends within its time limit, a stuck service or an unanswered prompt
// included. Nothing here logs, and no message quotes a secret.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QzSSO::Server {

using KeyringAttributes = std::map<std::string, std::string>;

struct KeyringAnswer {
  enum class Outcome {
    kDone,
    kLocked,       // the default collection (or the item) is locked and stays so
    kUnavailable,  // no bus, no service, no default collection, an error or the time limit
  };
  Outcome outcome = Outcome::kDone;
  std::string message;  // why, when not done

  bool Done() const { return outcome == Outcome::kDone; }
};

struct KeyringLookup {
  KeyringAnswer answer;
  std::optional<std::string> secret;  // the first matching item's secret, when one was found
};

struct KeyringListing {
  KeyringAnswer answer;
  std::vector<std::string> secrets;  // every matching unlocked item's secret
};

class Keyring {
 public:
  // schema names the items (their "xdg:schema"); attributeNames are the attributes they may carry.
  Keyring(std::string schema, std::vector<std::string> attributeNames, std::chrono::milliseconds callLimit);

  // Why this process cannot reach a session bus at all; empty when it may have one. Reads
  // DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR, so that no bus is autolaunched for the question.
  static std::string BusProblem();

  // Whether a Secret Service answers and has a default collection (locked or not).
  KeyringAnswer Check() const;

  // Stores the secret in an item with exactly these attributes, replacing such an item. A locked
  // collection is unlocked through the service's own prompt only when promptLimit is positive,
  // and then waited on for that long at the most.
  KeyringAnswer Put(const KeyringAttributes& attributes, const std::string& label, const std::string& secret,
                    std::chrono::milliseconds promptLimit) const;

  KeyringLookup Get(const KeyringAttributes& attributes) const;
  // Locked items are left out; only when every match is locked is the answer kLocked.
  KeyringListing GetAll(const KeyringAttributes& attributes) const;

  // Removes every item whose attributes include these, except those that also match keep.
  KeyringAnswer Remove(const KeyringAttributes& attributes, const KeyringAttributes& keep = {}) const;

 private:
  // The secrets of the unlocked matches, at most limit of them (0: all).
  KeyringListing Read(const KeyringAttributes& attributes, std::size_t limit) const;

  std::string mSchema;
  std::vector<std::string> mAttributeNames;
  std::chrono::milliseconds mCallLimit;
};

}  // namespace QzSSO::Server
