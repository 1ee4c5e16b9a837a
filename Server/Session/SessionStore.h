// Where a session rests between server runs: one interface, answered by the session file and by the
// desktop keyring alike, so that the session service never knows which one it holds.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Server/Session/SessionRecord.h"

namespace QzSSO::Server {

enum class StoreKind { kKeyring, kFile, kMemory };

// "keyring", "file" or "memory", as the status answer names it.
inline const char* StoreKindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::kKeyring:
      return "keyring";
    case StoreKind::kFile:
      return "file";
    case StoreKind::kMemory:
      break;
  }
  return "memory";
}

class SessionStore {
 public:
  virtual ~SessionStore() = default;

  virtual StoreKind Kind() const = 0;
  // Where the session is kept, in words for a log line or a report.
  virtual std::string Where() const = 0;

  // False, with message, when the store could not be asked. Otherwise true, and record holds the
  // stored session or nothing; message may then note something set aside. A message never quotes
  // the content.
  virtual bool Load(std::optional<SessionRecord>& record, std::string& message) const = 0;

  // Replaces the stored session. promptLimit is how long the store may wait on the person to unlock
  // it; zero means it never asks. On failure returns false and sets error (never the content).
  virtual bool Save(const SessionRecord& record, std::chrono::milliseconds promptLimit, std::string& error) const = 0;

  // Removes the stored session; nothing stored is no error.
  virtual bool Remove(std::string& error) const = 0;

  // Whether the store answers now; why not in why.
  virtual bool Reachable(std::string& why) const = 0;

  // True for a store whose calls are local and short (the file): the keeper then writes on the
  // caller's thread, so that the session is on disk before the answer that follows.
  virtual bool Immediate() const = 0;
};

}  // namespace QzSSO::Server
