// A value or an error with a protocol error code, for every operation that talks to the provider.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace QzSSO::Oidc {

struct Error {
  std::string code;     // a protocol error code ("provider_error", "timeout", ...)
  std::string message;  // for people and logs; never holds a secret or a raw provider answer
  // The provider's HTTP status when this is its error answer without a readable OAuth error; else 0.
  long unreadableStatus = 0;
  // The provider did not answer in time or could not be reached at all, so that another try may
  // succeed; false for an answer it gave, and for a certificate or an answer refused here.
  bool unreachable = false;
};

template <class T>
class Result {
 public:
  Result(T value) : mState(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : mState(std::move(error)) {}  // NOLINT: implicit by design

  bool Ok() const { return std::holds_alternative<T>(mState); }
  explicit operator bool() const { return Ok(); }

  const T& Value() const& { return std::get<T>(mState); }
  T& Value() & { return std::get<T>(mState); }
  T&& Value() && { return std::get<T>(std::move(mState)); }
  const Error& Err() const { return std::get<Error>(mState); }

 private:
  std::variant<T, Error> mState;
};

inline Error MakeError(std::string code, std::string message) { return Error{std::move(code), std::move(message)}; }

}  // namespace QzSSO::Oidc
