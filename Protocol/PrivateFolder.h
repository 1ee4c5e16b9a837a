// Folders only this user may enter: the check that the server makes on its socket folder and its
// store's folder, and that the plug-in makes before it trusts a server's socket.
#pragma once

#include <string>

#include <sys/types.h>

namespace QzSSO::Protocol {

// True when `folder` is a directory (not a symbolic link) owned by `uid` with no permission for
// group or others. On refusal returns false and sets error to a sentence naming the folder and
// the reason; missing is set when the folder does not exist at all.
bool CheckPrivateFolder(const std::string& folder, uid_t uid, std::string& error, bool* missing = nullptr);

// Creates `folder` 0700 when missing (its parent must exist), then makes the check above for the
// effective user. On failure returns false and sets error.
bool EnsurePrivateFolder(const std::string& folder, std::string& error);

// As above, creating missing parents 0700 first (existing parents are left as they are).
bool EnsurePrivateFolderWithParents(const std::string& folder, std::string& error);

}  // namespace QzSSO::Protocol
