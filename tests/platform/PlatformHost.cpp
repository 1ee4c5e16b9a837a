// A small host program that reports the platform layer's answers about its own executable, main
// bundle and loaded images, one "Name=value" line each, so that tests can run it from wherever
// they copy it.
//
//   platform_host [--load <shared object>]... [--module <file name>]...
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"

namespace {

namespace util = Quenthal::StdUtil::StdGeneralUtil;

void Print(const std::string& name, const std::wstring& value) {
  std::printf("%s=%s\n", name.c_str(), Quenthal::StdUtil::StdStringUtil::WcharToString(value).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> modules;
  for (int index = 1; index + 1 < argc; index += 2) {
    if (std::strcmp(argv[index], "--load") == 0) {
      if (dlopen(argv[index + 1], RTLD_LAZY | RTLD_LOCAL) == nullptr) {
        std::printf("LoadFailed=%s\n", dlerror());
        return 2;
      }
    } else if (std::strcmp(argv[index], "--module") == 0) {
      modules.emplace_back(argv[index + 1]);
    } else {
      std::printf("UnknownOption=%s\n", argv[index]);
      return 2;
    }
  }
  Print("ExeDir", util::GetAppExeDirPath());
  Print("Bundle", util::GetBundleFile());
  Print("BundleDir", util::GetBundleDir());
  Print("BundleContents", util::GetBundleContentsDirPath());
  Print("BundleResources", util::GetBundleResourcesDirPath());
  Print("BundleFrameworks", util::GetBundleFrameworksDirPath());
  Print("BundlePlugins", util::GetBundlePluginsDirPath());
  Print("BundleHelpers", util::GetBundleHelpersDirPath());
  for (const std::string& module : modules) {
    Print("Module:" + module, util::GetModuleFilePath(Quenthal::StdUtil::StdStringUtil::Utf8ToWString(module)));
  }
  return 0;
}
