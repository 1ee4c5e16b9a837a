// Directories that only this user may enter: the runtime directory and the session store's.
#pragma once

#include <string>

namespace QzSSO::Server {

// Creates `directory` 0700 when missing (its parent must exist) and checks that it is a directory
// (not a link) owned by this user with no group or other permission. On failure returns false and
// sets error.
bool EnsurePrivateDirectory(const std::string& directory, std::string& error);

// As above, creating missing parents 0700 first (existing parents are left as they are).
bool EnsurePrivateDirectoryWithParents(const std::string& directory, std::string& error);

}  // namespace QzSSO::Server
