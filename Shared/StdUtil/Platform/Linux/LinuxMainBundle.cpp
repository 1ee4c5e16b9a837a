// The host's executable and main bundle on Linux. An executable at B.app/Contents/MacOS/<exe>
// belongs to the application bundle B.app; any other executable's directory is a flat bundle.
#include "Shared/StdUtil/Platform/Linux/LinuxBundleLayout.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPlatformOverride.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

// The buffers of the executable path and the main-bundle paths hold 1024 bytes with the
// terminating NUL; a longer path gives "" rather than a cut one.
constexpr std::size_t kPathBufferBytes = 1024;

std::wstring WithinPathBuffer(const std::wstring& path) {
  return LinuxPlatform::ToSystemPath(path).size() < kPathBufferBytes ? path : std::wstring();
}

std::wstring ExecutableFilePath() {
  std::wstring path;
  if (!LinuxPlatform::FindPlatformOverride(PlatformPath::kExecutableFile, path)) {
    path = LinuxPlatform::FromSystemPath(LinuxSystem::ReadExecutablePath());
  }
  return WithinPathBuffer(path);
}

bool EndsWithAppExtension(const std::wstring& name) {
  static const std::wstring kExtension = L".app";
  return name.size() > kExtension.size() &&
         name.compare(name.size() - kExtension.size(), std::wstring::npos, kExtension) == 0;
}

struct MainBundle {
  std::wstring path;
  LinuxPlatform::BundleLayout layout;
};

// Taken from the executable's path alone: the kernel already told us that path exists.
bool FindMainBundle(MainBundle& bundle) {
  const std::wstring executable = ExecutableFilePath();
  if (executable.empty()) return false;
  const std::wstring executableDir = ParentPath(executable);
  // Only a test can name an executable without a directory; there is no bundle to speak of then.
  if (executableDir.empty()) return false;
  const std::wstring contentsDir = ParentPath(executableDir);
  const std::wstring appDir = ParentPath(contentsDir);
  if (LastPathElement(executableDir) == L"MacOS" && LastPathElement(contentsDir) == L"Contents" &&
      EndsWithAppExtension(LastPathElement(appDir))) {
    bundle.path = appDir;
    bundle.layout = LinuxPlatform::DeepBundleLayout(appDir);
  } else {
    bundle.path = executableDir;
    bundle.layout = LinuxPlatform::FlatBundleLayout(executableDir);
  }
  return true;
}

// One directory of the main bundle, through the same buffer limit as the bundle itself.
template <typename Member>
std::wstring MainBundleDirectory(Member member) {
  MainBundle bundle;
  if (!FindMainBundle(bundle)) return std::wstring();
  return WithinPathBuffer(bundle.layout.*member);
}

}  // namespace

std::wstring GetAppExeDirPath() { return ParentPath(ExecutableFilePath()); }

std::wstring GetBundleFile() {
  MainBundle bundle;
  return FindMainBundle(bundle) ? WithinPathBuffer(bundle.path) : std::wstring();
}

std::wstring GetBundleDir() { return ParentPath(GetBundleFile()); }

std::wstring GetBundleContentsDirPath() { return MainBundleDirectory(&LinuxPlatform::BundleLayout::contents); }

std::wstring GetBundleResourcesDirPath() { return MainBundleDirectory(&LinuxPlatform::BundleLayout::resources); }

std::wstring GetBundleFrameworksDirPath() { return MainBundleDirectory(&LinuxPlatform::BundleLayout::frameworks); }

std::wstring GetBundlePluginsDirPath() { return MainBundleDirectory(&LinuxPlatform::BundleLayout::plugins); }

std::wstring GetBundleHelpersDirPath() {
  const std::wstring contents = GetBundleContentsDirPath();
  return contents.empty() ? std::wstring() : JoinPath(contents, L"Helpers");
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
