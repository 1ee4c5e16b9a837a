// Calls into the client plug-in.
#pragma once

#include <type_traits>
#include <utility>

namespace Quenthal {
namespace SSO {

// Runs one call into the plug-in. An exception the plug-in raises counts as an empty answer (or
// as a call that did nothing), so that a faulty plug-in leaves the library in one of the states
// an empty answer leads to instead of unwinding through the host with the plug-in half set up.
template <typename Call>
auto CallPlugin(Call&& call) -> decltype(call()) {
  using Result = decltype(call());
  try {
    return std::forward<Call>(call)();
  } catch (...) {
    if constexpr (!std::is_void_v<Result>) {
      return Result();
    }
  }
}

}  // namespace SSO
}  // namespace Quenthal
