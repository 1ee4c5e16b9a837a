// Finding an application bundle by its identifier. Linux keeps no registry of applications, so
// the applications folder is looked through: its own *.app bundles first, then those one level
// down, each level in byte order of the names.
#include <string>
#include <vector>

#include "Shared/StdUtil/Platform/Linux/LinuxBundleLayout.h"
#include "Shared/StdUtil/Platform/Linux/LinuxInfoPlist.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

bool HasAppExtension(const std::string& name) {
  static const std::string kExtension = ".app";
  return name.size() > kExtension.size() &&
         name.compare(name.size() - kExtension.size(), std::string::npos, kExtension) == 0;
}

bool IsDirectory(const std::string& path) {
  return LinuxSystem::KindOfEntry(path) == LinuxSystem::EntryKind::kDirectory;
}

bool HasIdentifier(const std::string& bundlePath, const std::string& identifier) {
  LinuxPlatform::BundleLayout layout;
  if (!LinuxPlatform::FindBundleLayout(LinuxPlatform::FromSystemPath(bundlePath), layout)) return false;
  return LinuxPlatform::ReadInfoPlistString(layout.infoPlist, "CFBundleIdentifier") == identifier;
}

// The first *.app directly in folder with the identifier; sub-folders (directories that are not
// *.app) are collected for the next level.
std::string FindInFolder(const std::string& folder, const std::string& identifier,
                         std::vector<std::string>* subFolders) {
  for (const std::string& name : LinuxSystem::ListDirectoryNames(folder)) {
    const std::string entry = folder + "/" + name;
    if (!IsDirectory(entry)) continue;
    if (HasAppExtension(name)) {
      if (HasIdentifier(entry, identifier)) return entry;
    } else if (subFolders != nullptr) {
      subFolders->push_back(entry);
    }
  }
  return std::string();
}

}  // namespace

std::wstring GetBundleFile(const std::wstring& bundleIdentifier) {
  if (bundleIdentifier.empty()) return std::wstring();
  const std::string identifier = LinuxPlatform::ToSystemPath(bundleIdentifier);
  std::string folder = LinuxPlatform::ToSystemPath(GetProgramFilesPath());
  if (folder.empty()) return std::wstring();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<std::string> subFolders;
  std::string found = FindInFolder(folder, identifier, &subFolders);
  for (const std::string& subFolder : subFolders) {
    if (!found.empty()) break;
    found = FindInFolder(subFolder, identifier, nullptr);
  }
  return LinuxPlatform::FromSystemPath(found);
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
