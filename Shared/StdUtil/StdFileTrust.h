// Whether a file may be trusted: nobody but this user and root could have put it where it is.
// The library, the server and the client plug-in all ask this one question, so that what one of
// them refuses the others refuse too. Nothing here depends on more than the C++ library.
#pragma once

#include <string>

namespace Quenthal {
namespace StdUtil {
namespace StdFileTrust {

struct Verdict {
  bool trusted = false;
  // Refused only because the path leads to nothing: an entry on the way is missing or cannot be
  // examined, or the links loop. Nothing can be read there either, so callers that treat a
  // refused file as absent may then say nothing.
  bool absent = false;
  std::string reason;  // why not, naming the entry at fault; empty when trusted
};

// What lstat(2) found for one entry: error 0 with the entry's mode and owner, or the errno.
struct EntryStatus {
  int error = 0;
  unsigned int mode = 0;
  unsigned int owner = 0;
};
// Examines one entry without following it when it is a symbolic link.
using EntryExaminer = EntryStatus (*)(const std::string& entry);
// lstat(2) itself.
EntryStatus ExamineEntry(const std::string& entry);

// Whether the file or folder at path (taken from the working directory when relative), every
// folder above it, and every symbolic link on the way together with its target and the folders
// above that, are owned by the effective user or root and closed to writes by group and others.
// The links are followed one by one, so that a link in a folder others may write is refused even
// when its target is in order, and a trusted link to a target in such a folder too. A folder that
// others may write but whose sticky bit is set (/tmp) is passed only on the way to a real folder
// of the user's or root's that lies directly in it; whatever else lies directly in it, the file
// asked about or a link, is refused. A path that cannot be examined, a missing one included, is
// refused. A character device is not refused for being writable by others (/dev/null): what is
// written to it does not become what is read from it. Access control lists are not looked at.
// Never throws.
Verdict CheckFile(const std::string& path);
// The same, each entry on the way examined by examine: a caller that checks many files under the
// same folders can give it the answers it already has.
Verdict CheckFile(const std::string& path, EntryExaminer examine);

// The message with which a refused file is reported before it is treated as absent.
inline std::string RefusalMessage(const std::string& path, const std::string& reason) {
  return "Refusing to use " + path + ": " + reason + ".";
}

}  // namespace StdFileTrust
}  // namespace StdUtil
}  // namespace Quenthal
