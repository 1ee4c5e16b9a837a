// The numbers both ends of the local protocol agree on: its version and the framing limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace QzSSO::Protocol {

inline constexpr int kVersion = 1;

// Longest line either side accepts, the terminating '\n' not counted.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

// A connection with nothing to wait for that sends no complete line for this long is closed.
inline constexpr std::chrono::seconds kIdleConnectionTimeout{30};

// Request ids: integers in [0, 2^53] (exact in every JSON reader) or short texts.
inline constexpr std::uint64_t kMaxIntegerId = std::uint64_t{1} << 53;
inline constexpr std::size_t kMaxTextIdLength = 64;

inline constexpr int kMaxWaitMilliseconds = 600000;

inline constexpr char kDefaultServerName[] = "Quenthal.SSO.DefaultServer-v2";

}  // namespace QzSSO::Protocol
