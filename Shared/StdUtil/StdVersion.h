// Dotted version numbers, version ranges and the compatibility test built from ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace Quenthal {
namespace StdUtil {

class StdVersion {
 public:
  StdVersion() = default;
  explicit StdVersion(const std::string& text) { Parse(text); }

  // Replaces the components: trimmed text cut at dots, empty and blank pieces dropped.
  bool Parse(std::string text);
  // -1, 0 or 1. count is the number of leading components compared; 0 or less means all.
  std::int32_t Compare(const StdVersion& other, std::int32_t count) const;
  // The components joined with "."; "" for the empty version.
  std::string ToString() const;
  bool IsEmpty() const { return mComponents.empty(); }

  std::vector<std::string> mComponents;
};

// A version prepared for the many comparisons of a sort: which of its components are plain
// numbers is worked out once. It refers to the version, which must outlive it unchanged.
class StdVersionSortKey {
 public:
  explicit StdVersionSortKey(const StdVersion& version);
  // What version.Compare(other's version, -1) gives.
  std::int32_t Compare(const StdVersionSortKey& other) const;

 private:
  const std::vector<std::string>* mComponents;
  // Bit i: component i is a plain number. Components past the mask are looked at when compared.
  std::uint64_t mPlainComponents = 0;
};

class StdVersionRange {
 public:
  // A non-empty bound text replaces that bound; exchanged bounds are put in order.
  void Initialize(const std::string& minVersion, const std::string& maxVersion,
                  const std::vector<std::string>& versions);
  void SetVersions(const std::vector<std::string>& versions);
  // Each bound and single version matches at its own precision; the empty version is inside.
  bool Contains(const StdVersion& version) const;
  bool IsEmpty() const { return mMinVersion.IsEmpty() && mMaxVersion.IsEmpty() && mVersions.empty(); }
  // Reads "minVersion", "maxVersion" and "versions". A value of the wrong kind gives an empty
  // range rather than letting the JSON library's error escape.
  static StdVersionRange FromJson(const Json::Value& json);

  StdVersion mMinVersion;
  StdVersion mMaxVersion;
  std::vector<StdVersion> mVersions;
};

class StdVersionCompatibility {
 public:
  bool IsCompatible(const StdVersion& version) const;

  std::vector<StdVersionRange> mCompatibleRanges;
  std::vector<StdVersionRange> mIncompatibleRanges;
};

}  // namespace StdUtil
}  // namespace Quenthal
