// How deeply a property list's containers nest, measured before libplist sees the list: its
// parser and plist_free recurse once per level, and a list a few hundred kilobytes long can nest
// deeply enough to overflow the stack.
#pragma once

#include <string>

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

// Whether the property list in contents (binary or XML) nests no deeper than maxDepth. A binary
// list that cannot be walked (offsets or references out of range, a container inside itself)
// is refused too; an XML text is judged by the nesting of its elements.
bool PlistNestsWithin(const std::string& contents, int maxDepth);

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
