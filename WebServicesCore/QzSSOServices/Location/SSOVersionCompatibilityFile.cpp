// Locating the version compatibility files, reading one list of entries and choosing from it.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdJsonText.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOJsonFile.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

namespace SSO = Quenthal::SSO;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;
using Quenthal::Log::kLogLevelError;
using Quenthal::Log::kLogLevelInfo;
using Quenthal::StdUtil::StdVersion;
using Quenthal::StdUtil::StdVersionRange;
using Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo;

namespace {

constexpr const wchar_t* kSearchingMessage =
    L"Searching for version compatibility file %1% in the following paths:\n%2%";
constexpr const wchar_t* kLocalFileMessage =
    L"Detected local version compatibility file in application's resources folder at %1%";
constexpr const wchar_t* kFoundMessage = L"Found version compatibility file at %1%";
constexpr const wchar_t* kNotFoundMessage =
    L"Failed to find version compatibility file %1% in the following paths:\n%2%";
constexpr const wchar_t* kUnreadableMessage = L"Failed to load file %1%. Possibly json format is not valid.";
constexpr const wchar_t* kNoModuleMessage =
    L"Blank or missing key 'module' in %1% in version compatibility file %2%. Object ignored.";
constexpr const wchar_t* kNoModulePathMessage =
    L"Blank or missing key 'modulePath' or 'modulePathWoW64' in %1% in version compatibility file %2%. Object "
    L"ignored.";
constexpr const wchar_t* kNoVersionMessage =
    L"Blank or missing key 'version' in %1% in version compatibility file %2%. Object ignored.";
constexpr const wchar_t* kNoRangeMessage =
    L"Missing object 'compatibleSsoServicesVersion' in version compatibility file %1%. Object ignored.";
constexpr const wchar_t* kInvalidRangeMessage =
    L"Invalid version range in 'compatibleSsoServicesVersion' object in version compatibility file %1%. Object "
    L"ignored.";
constexpr const wchar_t* kWrongKindEntryMessage =
    L"Invalid object at index %1% in %2% in version compatibility file %3%. Object ignored.";
constexpr const wchar_t* kFileNotFoundMessage = L"Version compatibility file %1% not found";
constexpr const wchar_t* kEmptyListMessage =
    L"Version compatibility list is empty under key %1% in version compatibility file %2%";

// "min 14.0, max 14.101, versions 12 13", leaving out what the range does not have.
std::string RangeText(const StdVersionRange& range) {
  std::string text;
  auto append = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (!range.mMinVersion.IsEmpty()) append("min " + range.mMinVersion.ToString());
  if (!range.mMaxVersion.IsEmpty()) append("max " + range.mMaxVersion.ToString());
  if (!range.mVersions.empty()) {
    std::string versions = "versions";
    for (const StdVersion& version : range.mVersions) versions += " " + version.ToString();
    append(versions);
  }
  return text;
}

bool SameComponents(const StdVersion& left, const StdVersion& right) { return left.mComponents == right.mComponents; }

bool SameRange(const StdVersionRange& left, const StdVersionRange& right) {
  return SameComponents(left.mMinVersion, right.mMinVersion) && SameComponents(left.mMaxVersion, right.mMaxVersion) &&
         std::equal(left.mVersions.begin(), left.mVersions.end(), right.mVersions.begin(), right.mVersions.end(),
                    SameComponents);
}

// A text that stands for the whole content of a range object whose members are all texts, and
// false for any other value: two such objects with equal keys read as equal ranges.
bool RangeKey(const Json::Value& rangeJson, std::string& key) {
  if (!rangeJson.isObject()) return false;
  key.clear();
  for (auto member = rangeJson.begin(); member != rangeJson.end(); ++member) {
    if (!member->isString()) return false;
    // Each text after its length, so that no two contents give the same key.
    for (const std::string& text : {member.name(), member->asString()}) {
      key += std::to_string(text.size());
      key += ':';
      key += text;
    }
  }
  return true;
}

StdVersionRange ReadRange(const Json::Value& rangeJson, std::unordered_map<std::string, StdVersionRange>& readRanges) {
  std::string key;
  if (!RangeKey(rangeJson, key)) return StdVersionRange::FromJson(rangeJson);
  const auto known = readRanges.find(key);
  if (known != readRanges.end()) return known->second;
  return readRanges.emplace(std::move(key), StdVersionRange::FromJson(rangeJson)).first->second;
}

// The order VersionGreaterThan gives, found on prepared versions and positions: a large file's
// entries are then compared without reading each component again, and moved only once.
void SortNewestFirst(std::vector<CompatibilityInfo>& entries) {
  std::vector<Quenthal::StdUtil::StdVersionSortKey> keys;
  keys.reserve(entries.size());
  for (const CompatibilityInfo& entry : entries) keys.emplace_back(entry.version);
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t left, std::size_t right) { return keys[left].Compare(keys[right]) > 0; });
  std::vector<CompatibilityInfo> sorted;
  sorted.reserve(entries.size());
  for (const std::size_t index : order) sorted.push_back(std::move(entries[index]));
  entries.swap(sorted);
}

}  // namespace

bool SSOPathResolver::LocateVersionCompatibilityFile() {
  const ScopedLookupMemo memo;
  if (!mVersionCompatibilityFile.empty()) {
    return QueryTrustedPath(mVersionCompatibilityFile);
  }
  const std::wstring fileName = SSO::kSSOClientCompatibilityFileName;

  // Expanding these runs the server application's search whenever it has not succeeded yet, and
  // with it the load of the client configuration that names the further directory.
  std::vector<std::wstring> primaryPaths{L"%SSOServerAppPath%", L"%SSOServerAppResourcesPath%"};
  std::vector<std::wstring> expandedPrimaryPaths = primaryPaths;
  ExpandPathVariables(expandedPrimaryPaths);
  const std::wstring searched = StdStringUtil::Join(expandedPrimaryPaths, L"\n");
  Log(SSO::FormatMessage(kSearchingMessage, fileName, searched), kLogLevelInfo);

  std::wstring found;
  if (!QuerySearchFile(fileName, expandedPrimaryPaths, found)) {
    std::vector<std::wstring> allPaths = primaryPaths;
    allPaths.push_back(mClientConfig.ssoServer.versionCompatibilityConfigFilePath);
    ExpandPathVariables(allPaths);
    if (QuerySearchFile(fileName, allPaths, found)) {
      mVersionCompatibilityFile = found;
      Log(SSO::FormatMessage(kFoundMessage, found), kLogLevelInfo);
      return true;
    }
    mVersionCompatibilityFile = fileName;
    Log(SSO::FormatMessage(kNotFoundMessage, fileName, searched), kLogLevelError);
    return false;
  }

  // A copy in the host's own resources is only looked for beside a server application's copy.
  std::vector<std::wstring> localPaths{L"%BundleResources%"};
  ExpandPathVariables(localPaths);
  std::wstring localFound;
  if (QuerySearchFile(fileName, localPaths, localFound)) {
    Log(SSO::FormatMessage(kLocalFileMessage, localFound), kLogLevelInfo);
    mLocalVersionCompatibilityFile = localFound;
  }
  mVersionCompatibilityFile = found;
  Log(SSO::FormatMessage(kFoundMessage, found), kLogLevelInfo);
  return true;
}

bool SSOPathResolver::LoadVersionCompatibilityFile(std::wstring file, std::string key,
                                                   std::vector<CompatibilityInfo>& entries) {
  if (!QueryTrustedPath(file)) {
    return false;
  }
  Json::Value root;
  // A root that is neither an object nor null, or a list that is not an array, cannot be read as
  // a list at all.
  if (!SSO::ReadJsonFile(file, root) || !(root.isObject() || root.isNull())) {
    Log(SSO::FormatMessage(kUnreadableMessage, file), kLogLevelError);
    return false;
  }
  const Json::Value& list = root[key];
  if (list.isNull()) {
    return false;
  }
  // A text, a number, a boolean or an object without members is a list of no entries to the
  // JSON library, which reads it without complaint; only the empty list is reported for it. An
  // object with members cannot be walked as a list at all.
  if (!list.isArray()) {
    if (list.size() != 0) Log(SSO::FormatMessage(kUnreadableMessage, file), kLogLevelError);
    return false;
  }

  const std::wstring wideKey = StdStringUtil::CharToWString(key);
  bool appended = false;
  // Entries of one file mostly share a few module directories. Within one reading each template
  // is expanded and made canonical once, unless expanding it started a server application
  // search: that one is repeated, with its messages, for every entry, as each expansion asks.
  std::unordered_map<std::wstring, std::wstring> expandedModulePaths;
  // Their ranges mostly repeat too; a range is read once per distinct content.
  std::unordered_map<std::string, StdVersionRange> readRanges;
  for (Json::ArrayIndex index = 0; index < list.size(); ++index) {
    const Json::Value& element = list[index];
    if (element.isNull()) {
      continue;
    }
    if (!element.isObject()) {
      Log(SSO::FormatMessage(kWrongKindEntryMessage, index, wideKey, file), kLogLevelError);
      continue;
    }
    // An array or object where a text is expected makes the JSON library throw.
    try {
      CompatibilityInfo entry;
      entry.module = StdStringUtil::Utf8ToWString(Quenthal::StdUtil::JsonValueText(element["module"]));
      if (entry.module.empty()) {
        Log(SSO::FormatMessage(kNoModuleMessage, wideKey, file), kLogLevelError);
        continue;
      }
      entry.modulePath = StdStringUtil::Utf8ToWString(Quenthal::StdUtil::JsonValueText(element["modulePath"]));
      if (entry.modulePath.empty()) {
        Log(SSO::FormatMessage(kNoModulePathMessage, wideKey, file), kLogLevelError);
        continue;
      }
      const auto expanded = expandedModulePaths.find(entry.modulePath);
      if (expanded != expandedModulePaths.end()) {
        entry.modulePath = expanded->second;
      } else {
        const std::wstring modulePathTemplate = entry.modulePath;
        const unsigned long searchesBefore = mServerAppSearchesFromVariables;
        ExpandPathVariables(entry.modulePath);
        if (mServerAppSearchesFromVariables == searchesBefore) {
          expandedModulePaths.emplace(modulePathTemplate, entry.modulePath);
        }
      }
      entry.version.Parse(Quenthal::StdUtil::JsonValueText(element["version"]));
      if (entry.version.IsEmpty()) {
        Log(SSO::FormatMessage(kNoVersionMessage, wideKey, file), kLogLevelError);
        continue;
      }
      const Json::Value& rangeJson = element["compatibleSsoServicesVersion"];
      if (rangeJson.isNull()) {
        Log(SSO::FormatMessage(kNoRangeMessage, file), kLogLevelError);
        continue;
      }
      const StdVersionRange range = ReadRange(rangeJson, readRanges);
      if (range.IsEmpty()) {
        Log(SSO::FormatMessage(kInvalidRangeMessage, file), kLogLevelError);
        continue;
      }
      entry.compatibleSsoServicesVersion.mCompatibleRanges.push_back(range);
      entries.push_back(std::move(entry));
      appended = true;
    } catch (const Json::Exception&) {
      Log(SSO::FormatMessage(kWrongKindEntryMessage, index, wideKey, file), kLogLevelError);
    }
  }

  SortNewestFirst(entries);
  return appended;
}

bool SSOPathResolver::VersionGreaterThan(const CompatibilityInfo& left, const CompatibilityInfo& right) {
  return left.version.Compare(right.version, -1) > 0;
}

bool SSOPathResolver::GetCompatibleVersion(const StdVersion& version, const std::vector<CompatibilityInfo>& entries,
                                           CompatibilityInfo& chosen) {
  for (const CompatibilityInfo& entry : entries) {
    if (entry.compatibleSsoServicesVersion.IsCompatible(version)) {
      chosen = entry;
      return true;
    }
  }
  return false;
}

bool SSOPathResolver::GetCompatibleVersion(const std::wstring& file, std::string key, const StdVersion& version,
                                           CompatibilityInfo& chosen) {
  if (!QueryTrustedPath(file)) {
    Log(SSO::FormatMessage(kFileNotFoundMessage, file), kLogLevelError);
    return false;
  }
  std::vector<CompatibilityInfo> entries;
  LoadVersionCompatibilityFile(file, key, entries);
  if (entries.empty()) {
    Log(SSO::FormatMessage(kEmptyListMessage, StdStringUtil::CharToWString(key), file), kLogLevelError);
    return false;
  }
  const bool found = GetCompatibleVersion(version, entries, chosen);

  // Only the latest reading of each file and key is kept, so that a host that asks again and
  // again (a failing OpenSSL choice, say) does not make the record grow.
  mCompatibilityVerdicts.erase(
      std::remove_if(mCompatibilityVerdicts.begin(), mCompatibilityVerdicts.end(),
                     [&](const CompatibilityVerdict& earlier) { return earlier.file == file && earlier.key == key; }),
      mCompatibilityVerdicts.end());
  bool chosenMarked = false;
  mCompatibilityVerdicts.reserve(mCompatibilityVerdicts.size() + entries.size());
  const StdVersionRange* lastRange = nullptr;
  std::string lastRangeText;
  // The chosen entry is a copy by now: the list's texts can move into the record.
  for (CompatibilityInfo& entry : entries) {
    CompatibilityVerdict verdict;
    verdict.file = file;
    verdict.key = key;
    verdict.module = std::move(entry.module);
    verdict.modulePath = std::move(entry.modulePath);
    verdict.version = entry.version.ToString();
    for (const StdVersionRange& range : entry.compatibleSsoServicesVersion.mCompatibleRanges) {
      // Sorted entries mostly share their range with the one before.
      if (lastRange == nullptr || !SameRange(range, *lastRange)) {
        lastRangeText = RangeText(range);
        lastRange = &range;
      }
      verdict.range += lastRangeText;
    }
    verdict.compatible = entry.compatibleSsoServicesVersion.IsCompatible(version);
    verdict.chosen = found && verdict.compatible && !chosenMarked;
    chosenMarked = chosenMarked || verdict.chosen;
    mCompatibilityVerdicts.push_back(std::move(verdict));
  }
  return found;
}
