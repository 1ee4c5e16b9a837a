// Feeds arbitrary bytes to the bundle information reader, as the Info.plist of a flat bundle:
// nothing may crash or abort, and an answer is a whole string without NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "fuzz/FuzzInputFile.h"

namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzsso_fuzz::InputDirectory directory;
  const std::string input(reinterpret_cast<const char*>(data), size);
  directory.Write("Module.bundle/Info.plist", input);
  const std::wstring bundle = Quenthal::StdUtil::StdStringUtil::Utf8ToWString(directory.Path() + "/Module.bundle");
  for (const wchar_t* key : {L"CFBundleVersion", L"CFBundleExecutable", L"CFBundleIdentifier"}) {
    const std::wstring value = StdGeneralUtil::GetPlistValueFromBundle(bundle, key);
    if (value.find(L'\0') != std::wstring::npos) qzsso_fuzz::Fail("a value with a NUL was given out:", input);
  }
  return 0;
}
