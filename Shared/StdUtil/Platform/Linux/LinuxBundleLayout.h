// The bundle structure kept on Linux, so that an installation laid out as on macOS works as it is.
//
// A bundle is a directory, in one of three layouts:
//   deep (an application, X.app):  X.app/Contents/{Info.plist, MacOS/<exe>, Resources/, Frameworks/,
//                                  PlugIns/, SharedSupport/}
//   shallow (a framework):         X.framework/Versions/<V>/{Resources/Info.plist, <exe>, Frameworks/,
//                                  PlugIns/}, with Versions/Current -> <V> and top-level links; or a
//                                  directory with Resources/ at its top
//   flat (any other directory):    everything, Info.plist included, at the directory's top
// The paths of a layout are given whether or not those directories exist, as NSBundle does.
#pragma once

#include <string>

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

struct BundleLayout {
  std::wstring contents;       // deep: X.app/Contents; shallow: the current version directory; flat: the bundle
  std::wstring infoPlist;      // the Info.plist file
  std::wstring resources;      // deep: Contents/Resources; shallow: <version>/Resources; flat: the bundle
  std::wstring frameworks;     // <contents>/Frameworks
  std::wstring plugins;        // <contents>/PlugIns
  std::wstring executableDir;  // deep: Contents/MacOS; shallow and flat: <contents>
};

BundleLayout DeepBundleLayout(const std::wstring& bundle);
BundleLayout FlatBundleLayout(const std::wstring& directory);

// The layout of the bundle at the path, told apart by what is on disk; false, with layout
// untouched, when no directory exists there. The layout's paths are built on the path as given.
bool FindBundleLayout(const std::wstring& bundle, BundleLayout& layout);

// The executable that CFBundleExecutable of the layout's Info.plist names, inside executableDir;
// "" when there is no Info.plist, no such key, or no file of that name.
std::wstring BundleExecutableFile(const BundleLayout& layout);

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
