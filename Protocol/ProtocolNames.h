// The operation, event and error names of the local protocol, spelled once for both ends.
#pragma once

namespace QzSSO::Protocol {

namespace Op {
inline constexpr char kHello[] = "hello";
inline constexpr char kPing[] = "ping";
inline constexpr char kStatus[] = "status";
inline constexpr char kProvider[] = "provider";
inline constexpr char kLoginBegin[] = "login_begin";
inline constexpr char kLoginWait[] = "login_wait";
inline constexpr char kLoginCancel[] = "login_cancel";
inline constexpr char kLoginPassword[] = "login_password";
inline constexpr char kToken[] = "token";
inline constexpr char kLogout[] = "logout";
inline constexpr char kSubscribe[] = "subscribe";
inline constexpr char kShutdown[] = "shutdown";
inline constexpr char kAddresses[] = "addresses";
inline constexpr char kConfiguration[] = "configuration";
inline constexpr char kEntitlements[] = "entitlements";
inline constexpr char kRetrySchedule[] = "retry_schedule";
inline constexpr char kSetRetrySchedule[] = "set_retry_schedule";
inline constexpr char kRaiseEvent[] = "raise_event";
inline constexpr char kProxyCredentials[] = "proxy_credentials";
inline constexpr char kGetProxyCredentials[] = "get_proxy_credentials";
inline constexpr char kSetProxyCredentials[] = "set_proxy_credentials";
inline constexpr char kClearProxyCredentials[] = "clear_proxy_credentials";
}  // namespace Op

namespace Event {
inline constexpr char kSignedIn[] = "signed_in";
inline constexpr char kSignedOut[] = "signed_out";
inline constexpr char kTokenRefreshed[] = "token_refreshed";
inline constexpr char kSessionExpired[] = "session_expired";
inline constexpr char kRaised[] = "raised";
}  // namespace Event

// Members of the status answer that name where the session is kept.
namespace Status {
inline constexpr char kStore[] = "store";
inline constexpr char kStoreReason[] = "store_reason";
}  // namespace Status

namespace Error {
inline constexpr char kBadRequest[] = "bad_request";
inline constexpr char kUnsupportedVersion[] = "unsupported_version";
inline constexpr char kUnknownOp[] = "unknown_op";
inline constexpr char kLineTooLong[] = "line_too_long";
inline constexpr char kNotSignedIn[] = "not_signed_in";
inline constexpr char kUnknownLogin[] = "unknown_login";
inline constexpr char kTimeout[] = "timeout";
inline constexpr char kAccessDenied[] = "access_denied";
inline constexpr char kExpired[] = "expired";
inline constexpr char kRedirectUnavailable[] = "redirect_unavailable";
inline constexpr char kInvalidGrant[] = "invalid_grant";
inline constexpr char kFlowUnsupported[] = "flow_unsupported";
inline constexpr char kProviderUnavailable[] = "provider_unavailable";
inline constexpr char kProviderError[] = "provider_error";
inline constexpr char kInsufficientScope[] = "insufficient_scope";
inline constexpr char kNotFound[] = "not_found";
inline constexpr char kInternal[] = "internal";
}  // namespace Error

}  // namespace QzSSO::Protocol
