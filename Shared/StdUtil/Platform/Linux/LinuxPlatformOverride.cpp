// Storage of the platform layer's test seam: one optional answer per overridable lookup.
#include "Shared/StdUtil/Platform/Linux/LinuxPlatformOverride.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace Quenthal {
namespace StdUtil {

namespace {

constexpr std::size_t kOverrideCount = 4;

std::optional<std::wstring>& OverrideSlot(StdGeneralUtil::PlatformPath which) {
  // Function-local, so that an override made during static initialisation finds its table.
  static std::array<std::optional<std::wstring>, kOverrideCount> slots;
  return slots.at(static_cast<std::size_t>(which));
}

}  // namespace

namespace LinuxPlatform {

bool FindPlatformOverride(StdGeneralUtil::PlatformPath which, std::wstring& value) {
  const std::optional<std::wstring>& slot = OverrideSlot(which);
  if (!slot) return false;
  value = *slot;
  return true;
}

}  // namespace LinuxPlatform

namespace StdGeneralUtil {

ScopedPlatformOverride::ScopedPlatformOverride(PlatformPath which, std::wstring value)
    : mWhich(which), mHadPrevious(false) {
  std::optional<std::wstring>& slot = OverrideSlot(which);
  if (slot) {
    mHadPrevious = true;
    mPrevious = *slot;
  }
  slot = std::move(value);
}

// Restores what was in force at construction; overrides of one lookup are expected to end in
// the reverse order of their start, as scopes do.
ScopedPlatformOverride::~ScopedPlatformOverride() {
  std::optional<std::wstring>& slot = OverrideSlot(mWhich);
  if (mHadPrevious) {
    slot = mPrevious;
  } else {
    slot.reset();
  }
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
