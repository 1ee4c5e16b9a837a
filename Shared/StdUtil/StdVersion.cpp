// Dotted version numbers, version ranges and the compatibility test built from ranges.
#include "Shared/StdUtil/StdVersion.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include <json/value.h>

#include "Shared/StdUtil/StdJsonText.h"
#include "Shared/StdUtil/StdStringUtil.h"

namespace Quenthal {
namespace StdUtil {

namespace {

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// The leading base-10 integer of a component ("12abc" reads as 12). False when the component
// does not start with a digit or a sign and a digit, or when the value does not fit.
bool ReadLeadingInteger(const std::string& component, std::int64_t& value) {
  const char* first = component.data();
  const char* last = first + component.size();
  bool explicitPlus = false;
  if (first != last && *first == '+') {
    explicitPlus = true;
    ++first;
  }
  const char* digits = (!explicitPlus && first != last && *first == '-') ? first + 1 : first;
  if (digits == last || !IsDigit(*digits)) return false;
  const std::from_chars_result read = std::from_chars(first, last, value, 10);
  return read.ec == std::errc();
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Digits alone, without a leading zero and short enough to fit in 64 bits: most components are
// written so. Two such numbers are ordered by their lengths and then by their texts, and equal
// numbers are equal texts, which is what reading both and falling back to the text would give.
bool IsPlainNumber(const std::string& component) {
  constexpr std::size_t kLongestPlain = 18;
  const std::size_t length = component.size();
  if (length == 0 || length > kLongestPlain || (component[0] == '0' && length > 1)) return false;
  for (const char character : component) {
    if (!IsDigit(character)) return false;
  }
  return true;
}

int ComparePlainNumbers(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  return Sign(std::memcmp(left.data(), right.data(), left.size()));
}

int CompareComponents(const std::string& left, const std::string& right) {
  if (IsPlainNumber(left) && IsPlainNumber(right)) return ComparePlainNumbers(left, right);
  std::int64_t leftValue = 0;
  std::int64_t rightValue = 0;
  if (ReadLeadingInteger(left, leftValue) && ReadLeadingInteger(right, rightValue) && leftValue != rightValue) {
    return leftValue < rightValue ? -1 : 1;
  }
  // Not both numbers, or equal numbers written differently ("01" and "1"): the text decides.
  return Sign(strcasecmp(left.c_str(), right.c_str()));
}

}  // namespace

bool StdVersion::Parse(std::string text) {
  mComponents.clear();
  // Every piece between dots is trimmed and blank pieces are dropped, so trimming the whole text
  // first and merging runs of dots would change nothing: one pass over the text gives the same
  // components without the intermediate list of pieces.
  const char* position = text.data();
  const char* const end = position + text.size();
  while (position != end) {
    const char* pieceEnd =
        static_cast<const char*>(std::memchr(position, '.', static_cast<std::size_t>(end - position)));
    if (pieceEnd == nullptr) pieceEnd = end;
    const char* first = position;
    const char* last = pieceEnd;
    while (first != last && StdStringUtil::IsAsciiSpace(*first)) ++first;
    while (last != first && StdStringUtil::IsAsciiSpace(*(last - 1))) --last;
    if (first != last) mComponents.emplace_back(first, last);
    position = pieceEnd == end ? end : pieceEnd + 1;
  }
  return true;
}

std::int32_t StdVersion::Compare(const StdVersion& other, std::int32_t count) const {
  const std::size_t positions = std::max(mComponents.size(), other.mComponents.size());
  static const std::string kMissing;
  for (std::size_t position = 0; position < positions; ++position) {
    const std::string& left = position < mComponents.size() ? mComponents[position] : kMissing;
    const std::string& right = position < other.mComponents.size() ? other.mComponents[position] : kMissing;
    const int byComponent = CompareComponents(left, right);
    if (byComponent != 0) return byComponent;
    if (count >= 1 && position + 1 >= static_cast<std::size_t>(count)) return 0;
  }
  return 0;
}

StdVersionSortKey::StdVersionSortKey(const StdVersion& version) : mComponents(&version.mComponents) {
  const std::size_t marked = std::min<std::size_t>(mComponents->size(), 64);
  for (std::size_t position = 0; position < marked; ++position) {
    if (IsPlainNumber((*mComponents)[position])) mPlainComponents |= std::uint64_t{1} << position;
  }
}

std::int32_t StdVersionSortKey::Compare(const StdVersionSortKey& other) const {
  const std::vector<std::string>& leftComponents = *mComponents;
  const std::vector<std::string>& rightComponents = *other.mComponents;
  const std::size_t positions = std::max(leftComponents.size(), rightComponents.size());
  static const std::string kMissing;
  for (std::size_t position = 0; position < positions; ++position) {
    const std::string& left = position < leftComponents.size() ? leftComponents[position] : kMissing;
    const std::string& right = position < rightComponents.size() ? rightComponents[position] : kMissing;
    const std::uint64_t bit = position < 64 ? std::uint64_t{1} << position : 0;
    const bool bothPlain = (mPlainComponents & bit) != 0 && (other.mPlainComponents & bit) != 0;
    const int byComponent = bothPlain ? ComparePlainNumbers(left, right) : CompareComponents(left, right);
    if (byComponent != 0) return byComponent;
  }
  return 0;
}

std::string StdVersion::ToString() const {
  std::string text;
  for (std::size_t position = 0; position < mComponents.size(); ++position) {
    if (position > 0) text += '.';
    text += mComponents[position];
  }
  return text;
}

void StdVersionRange::Initialize(const std::string& minVersion, const std::string& maxVersion,
                                 const std::vector<std::string>& versions) {
  if (!minVersion.empty()) mMinVersion.Parse(minVersion);
  if (!maxVersion.empty()) mMaxVersion.Parse(maxVersion);
  SetVersions(versions);
  if (!mMinVersion.IsEmpty() && !mMaxVersion.IsEmpty() && mMinVersion.Compare(mMaxVersion, -1) > 0) {
    std::swap(mMinVersion, mMaxVersion);
  }
}

void StdVersionRange::SetVersions(const std::vector<std::string>& versions) {
  mVersions.clear();
  for (const std::string& text : versions) {
    StdVersion version(text);
    if (!version.IsEmpty()) mVersions.push_back(std::move(version));
  }
}

bool StdVersionRange::Contains(const StdVersion& version) const {
  if (version.IsEmpty()) return true;
  // Each bound compares only as many components as it has, so "14.101" takes in "14.101.x.y".
  const auto precision = [](const StdVersion& bound) { return static_cast<std::int32_t>(bound.mComponents.size()); };
  const bool hasMin = !mMinVersion.IsEmpty();
  const bool hasMax = !mMaxVersion.IsEmpty();
  if (hasMin || hasMax) {
    const bool aboveMin = !hasMin || version.Compare(mMinVersion, precision(mMinVersion)) >= 0;
    const bool belowMax = !hasMax || version.Compare(mMaxVersion, precision(mMaxVersion)) <= 0;
    if (aboveMin && belowMax) return true;
  }
  for (const StdVersion& single : mVersions) {
    if (single.Compare(version, precision(single)) == 0) return true;
  }
  return false;
}

StdVersionRange StdVersionRange::FromJson(const Json::Value& json) {
  StdVersionRange range;
  if (json.empty()) return range;
  try {
    const std::string minVersion = JsonValueText(json["minVersion"]);
    const std::string maxVersion = JsonValueText(json["maxVersion"]);
    std::vector<std::string> versions;
    const Json::Value& versionList = json["versions"];
    if (!versionList.isNull()) {
      // Indexed access, so that an object with members is refused like any other wrong kind.
      for (Json::ArrayIndex index = 0; index < versionList.size(); ++index) {
        versions.push_back(JsonValueText(versionList[index]));
      }
    }
    range.Initialize(minVersion, maxVersion, versions);
  } catch (const Json::LogicError&) {
    // A value of the wrong kind reads as no range at all; the reader of the compatibility file
    // reports an empty range as invalid.
    return StdVersionRange();
  }
  return range;
}

bool StdVersionCompatibility::IsCompatible(const StdVersion& version) const {
  if (version.IsEmpty()) return true;
  if (mCompatibleRanges.empty() && mIncompatibleRanges.empty()) return true;
  bool metRange = false;
  bool accepted = false;
  for (const StdVersionRange& range : mCompatibleRanges) {
    if (range.IsEmpty()) continue;
    metRange = true;
    if (range.Contains(version)) {
      accepted = true;
      break;
    }
  }
  if (metRange && !accepted) return false;
  for (const StdVersionRange& range : mIncompatibleRanges) {
    if (!range.IsEmpty() && range.Contains(version)) return false;
  }
  return true;
}

}  // namespace StdUtil
}  // namespace Quenthal
