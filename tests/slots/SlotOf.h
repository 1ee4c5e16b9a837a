// The vtable slot of a virtual member function under the Itanium C++ ABI.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

// A pointer to a virtual member function holds 1 + slot * sizeof(void*) in its first word (the
// second word is the this-adjustment). Gives -1 for a non-virtual member function, whose first
// word is an even function address.
template <typename Method>
std::ptrdiff_t SlotOf(Method method) {
  static_assert(std::is_member_function_pointer<Method>::value, "SlotOf takes &Class::Method");
  static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t), "not an Itanium member function pointer");
  std::ptrdiff_t words[2];
  std::memcpy(words, &method, sizeof words);
  if ((words[0] & 1) == 0) {
    return -1;
  }
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}
