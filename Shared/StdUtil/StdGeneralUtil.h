// File search, canonical paths, path-variable expansion and the platform lookups behind them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

// ---- Search and list helpers ----

// Looks for fileName in each directory in order (symbolic links followed); the first directory
// that holds an entry of that name wins. "Does not exist" and "not a directory" mean not found;
// any other failure throws boost::filesystem::filesystem_error carrying the candidate path.
// found is cleared first and stays empty when nothing is found.
bool SearchFile(const std::wstring& fileName, const std::vector<std::wstring>& directories, std::wstring& found);

// Case-insensitive ascending sort (wcscasecmp); not stable.
void Sort(std::vector<std::wstring>& list);

// ---- Paths ----

// The canonical form against the current directory; the input unchanged when the path does not
// exist or any query on the way fails. Never throws.
std::wstring CleanPath(const std::wstring& path);
// CleanPath on every path of a list, with one look at the working directory for all of them.
void CleanPaths(std::vector<std::wstring>& paths);
// The platform's canonical form of an absolute path whose every element exists: every symbolic
// link resolved, no ".", ".." or empty element. False when it gives none; CleanPath then works
// the path out itself.
bool ResolveExistingAbsolutePath(const std::string& absolutePath, std::string& resolved);
// The text with its last element removed, without asking the file system: "/a/b" -> "/a",
// "/a" -> "/", "" -> "".
std::wstring ParentPath(const std::wstring& path);
// The text after the last "/".
std::wstring LastPathElement(const std::wstring& path);
// left and right with one "/" between them, unless left is empty, already ends with "/", or
// right begins with "/".
std::wstring JoinPath(const std::wstring& left, const std::wstring& right);
// Whether anything exists at the path, symbolic links followed. Throws like SearchFile for a
// failure other than absence.
bool PathExists(const std::wstring& path);

// ---- Files ----

// Reads the whole file at path, which must be a regular file (symbolic links followed). False,
// with contents cleared, when it is missing or unreadable or is anything else: a directory, a
// FIFO, a socket or a device is refused without waiting for a writer and without being read.
bool ReadRegularFile(const std::wstring& path, std::string& contents);
// Whether a regular file is at the path, symbolic links followed; false when the query fails.
bool IsRegularFile(const std::wstring& path);

// ---- Path variables ----

// Resolves one variable name; returns true and sets value when the name has a value.
using VariableCallback = std::function<bool(std::wstring name, std::wstring& value)>;

// Replaces every "%Name%" reference the callback resolves; unresolved ones stay as written and
// inserted values are never searched again. Returns the number of references met; the text is
// left untouched when there were none.
std::int32_t ExpandVariables(std::wstring& text, const VariableCallback& callback);
// Expands every entry, then replaces each by its CleanPath.
void ExpandPathVariables(std::vector<std::wstring>& paths, const VariableCallback& callback);
// The general variables (ProgramFiles, ExePath, AppPath, AppData, LocalAppData,
// LibraryAppSupport, Bundle, BundleDir, BundleContents, BundleResources, BundleFrameworks,
// BundlePlugins, BundleHelpers), case-insensitively; "" for any other name.
std::wstring GetPathFromPathVariable(const std::wstring& name);

// "x64-Release".
std::string GetCurrentBuildConfiguration();

// ---- Platform lookups. Each returns "" wherever the platform has no answer. ----

std::wstring GetProgramFilesPath();       // machine-wide applications folder
std::wstring GetAppDataPath();            // the user's application-support folder
std::wstring GetLibraryAppSupportPath();  // machine-wide application-support folder
std::wstring GetAppExeDirPath();          // the running executable's directory

std::wstring GetBundleFile();  // the host's main bundle
std::wstring GetBundleDir();   // the directory that contains the main bundle
std::wstring GetBundleContentsDirPath();
std::wstring GetBundleResourcesDirPath();
std::wstring GetBundleFrameworksDirPath();
std::wstring GetBundlePluginsDirPath();
std::wstring GetBundleHelpersDirPath();

// The full path of the first loaded shared library whose file name is exactly fileName.
std::wstring GetModuleFilePath(const std::wstring& fileName);
std::wstring GetModuleDirPath(const std::wstring& fileName);
// GetModuleFilePath with every symbolic link resolved: the file itself, whichever link the loader
// was given (a framework's top-level link, say); the loader's path when it cannot be resolved.
std::wstring GetModuleRealFilePath(const std::wstring& fileName);

// The application bundle registered under the identifier.
std::wstring GetBundleFile(const std::wstring& bundleIdentifier);
std::wstring GetBundleContentsDirPathInBundleFile(const std::wstring& bundlePath);
std::wstring GetBundleFrameworksDirPathInBundleFile(const std::wstring& bundlePath);
std::wstring GetBundleExecutableFilePathInBundleFile(const std::wstring& bundlePath);
std::wstring GetBundleExecutableDirPathInBundleFile(const std::wstring& bundlePath);
std::wstring GetBundlePluginsDirPathInBundleFile(const std::wstring& bundlePath);
std::wstring GetBundleResourcesDirPathInBundleFile(const std::wstring& bundlePath);
// The Info.plist file of the bundle at CleanPath(bundlePath), whether or not it exists; "" when
// no directory is there.
std::wstring GetBundleInfoPlistFilePathInBundleFile(const std::wstring& bundlePath);
// The string under key in the information dictionary of the bundle at CleanPath(bundlePath).
std::wstring GetPlistValueFromBundle(const std::wstring& bundlePath, const std::wstring& key);

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
