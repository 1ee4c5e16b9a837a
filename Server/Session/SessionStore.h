// The session file: 0600 in a 0700 directory, written atomically, distrusted when anything is off.
#pragma once

#include <optional>
#include <string>

#include "Server/Session/SessionRecord.h"

namespace QzSSO::Server {

class SessionStore {
 public:
  // The file is <directory>/<fileName>; an empty directory disables the store (nothing persists).
  SessionStore(std::string directory, std::string fileName);

  const std::string& Path() const { return mPath; }

  // The stored session; nullopt when there is none or it cannot be trusted. A file that is not a
  // regular file of this user with mode 0600 (or narrower), or that does not hold a session, is
  // renamed to "<file>.rejected" and `message` says why; the file's content is never quoted.
  std::optional<SessionRecord> Load(std::string& message) const;

  // Writes a temporary file 0600, fsyncs it, renames it over the file and fsyncs the directory,
  // so that a crash leaves either the old or the new session. On failure returns false and sets
  // error (never the content).
  bool Save(const SessionRecord& record, std::string& error) const;

  // Removes the file; a missing file is no error.
  bool Remove(std::string& error) const;

 private:
  void SetAside(const std::string& reason, std::string& message) const;

  std::string mDirectory;
  std::string mPath;
};

}  // namespace QzSSO::Server
