// Feeds arbitrary bytes to the version compatibility file reader, and checks what it makes of
// versions and ranges: every accepted entry is complete, the list is ordered newest first,
// versions compare equal to themselves, antisymmetrically, and survive their text form, and a
// range contains its own bounds and single versions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Shared/StdUtil/StdStringUtil.h"
#include "Shared/StdUtil/StdVersion.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"
#include "fuzz/FuzzInputFile.h"

using Quenthal::StdUtil::StdVersion;
using Quenthal::StdUtil::StdVersionRange;

namespace {

void CheckVersion(const StdVersion& version, const std::string& input) {
  if (version.Compare(version, -1) != 0) qzsso_fuzz::Fail("a version differs from itself:", version.ToString());
  const StdVersion reread(version.ToString());
  if (reread.mComponents != version.mComponents) {
    qzsso_fuzz::Fail("a version's text reads back as another version:", version.ToString() + "\n---\n" + input);
  }
}

void CheckPair(const StdVersion& left, const StdVersion& right, const std::string& input) {
  for (std::int32_t count : {-1, 1, 2, 3}) {
    if (left.Compare(right, count) != -right.Compare(left, count)) {
      qzsso_fuzz::Fail("comparing two versions is not antisymmetric:",
                       left.ToString() + " / " + right.ToString() + "\n---\n" + input);
    }
  }
}

void CheckRange(const StdVersionRange& range, const std::string& input) {
  std::vector<StdVersion> members = range.mVersions;
  if (!range.mMinVersion.IsEmpty()) members.push_back(range.mMinVersion);
  if (!range.mMaxVersion.IsEmpty()) members.push_back(range.mMaxVersion);
  for (const StdVersion& member : members) {
    CheckVersion(member, input);
    if (!range.Contains(member))
      qzsso_fuzz::Fail("a range leaves out its own bound:", member.ToString() + "\n---\n" + input);
  }
  if (!range.mMinVersion.IsEmpty() && !range.mMaxVersion.IsEmpty() &&
      range.mMinVersion.Compare(range.mMaxVersion, -1) > 0) {
    qzsso_fuzz::Fail("a range's bounds are not in order:", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzsso_fuzz::InputDirectory directory;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::wstring file =
      Quenthal::StdUtil::StdStringUtil::Utf8ToWString(directory.Write("SSOVersionCompatibility.config", input));

  // The whole input as a version text, too.
  CheckVersion(StdVersion(input), input);

  SSOPathResolver resolver(StdVersion("14.101.1.1801"), nullptr);
  for (const char* key : {"ssoClientPlugin", "openssl"}) {
    std::vector<CompatibilityInfo> entries;
    const bool appended = resolver.LoadVersionCompatibilityFile(file, key, entries);
    if (appended != !entries.empty()) qzsso_fuzz::Fail("the result does not say whether entries were read:", input);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const CompatibilityInfo& entry = entries[index];
      if (entry.module.empty() || entry.modulePath.empty() || entry.version.IsEmpty() ||
          entry.compatibleSsoServicesVersion.mCompatibleRanges.size() != 1 ||
          entry.compatibleSsoServicesVersion.mCompatibleRanges[0].IsEmpty()) {
        qzsso_fuzz::Fail("an incomplete entry was accepted:", input);
      }
      CheckVersion(entry.version, input);
      CheckRange(entry.compatibleSsoServicesVersion.mCompatibleRanges[0], input);
      if (index > 0) {
        CheckPair(entries[index - 1].version, entry.version, input);
        if (SSOPathResolver::VersionGreaterThan(entry, entries[index - 1])) {
          qzsso_fuzz::Fail("the entries are not ordered newest first:", input);
        }
      }
    }
    CompatibilityInfo chosen;
    if (resolver.GetCompatibleVersion(StdVersion("14.101.1.1801"), entries, chosen) &&
        !chosen.compatibleSsoServicesVersion.IsCompatible(StdVersion("14.101.1.1801"))) {
      qzsso_fuzz::Fail("an entry was chosen that is not compatible:", input);
    }
  }
  return 0;
}
