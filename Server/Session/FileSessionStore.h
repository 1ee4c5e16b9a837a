// The session file: 0600 in a 0700 directory, written atomically, distrusted when anything is off.
#pragma once

#include <string>

#include "Server/Session/SessionStore.h"

namespace QzSSO::Server {

class FileSessionStore : public SessionStore {
 public:
  // The file is <directory>/<fileName>; an empty directory disables the store (nothing persists).
  FileSessionStore(std::string directory, std::string fileName);

  const std::string& Path() const { return mPath; }

  StoreKind Kind() const override { return StoreKind::kFile; }
  std::string Where() const override { return "the file " + mPath; }

  // A file that is not a regular file of this user with mode 0600 (or narrower), or that does not
  // hold a session, is renamed to "<file>.rejected" and message says why.
  bool Load(std::optional<SessionRecord>& record, std::string& message) const override;

  // Writes a temporary file 0600, fsyncs it, renames it over the file and fsyncs the directory,
  // so that a crash leaves either the old or the new session.
  bool Save(const SessionRecord& record, std::chrono::milliseconds promptLimit, std::string& error) const override;

  bool Remove(std::string& error) const override;
  bool Reachable(std::string& why) const override;
  bool Immediate() const override { return true; }

 private:
  void SetAside(const std::string& reason, std::string& message) const;

  std::string mDirectory;
  std::string mPath;
};

}  // namespace QzSSO::Server
