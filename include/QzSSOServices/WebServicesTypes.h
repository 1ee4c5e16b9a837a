// Types that the library passes between a host and its plug-in without looking into them.
// They are declared once, here, so that both sides share one definition.
#pragma once

#include <cstdint>

namespace Quenthal {
namespace Log {

// Severity of a message; the library logs 2 for errors, 4 for warnings and 8 for progress.
enum LogLevel : std::int32_t {
  kLogLevelFatal = 1,
  kLogLevelError = 2,
  kLogLevelWarning = 4,
  kLogLevelInfo = 8,
  kLogLevelDebug = 16,
};

}  // namespace Log

namespace StdUtil {

// How a plug-in retries an OAuth2 token refresh. The neutral schedule has every field zero.
struct RetrySchedule {
  std::int32_t mMaxRetries = 0;
  std::int64_t mInitialDelayMilliseconds = 0;
  std::int64_t mMaxDelayMilliseconds = 0;
  std::int32_t mBackoffMultiplier = 0;
};

inline bool operator==(const RetrySchedule& left, const RetrySchedule& right) {
  return left.mMaxRetries == right.mMaxRetries && left.mInitialDelayMilliseconds == right.mInitialDelayMilliseconds &&
         left.mMaxDelayMilliseconds == right.mMaxDelayMilliseconds &&
         left.mBackoffMultiplier == right.mBackoffMultiplier;
}
inline bool operator!=(const RetrySchedule& left, const RetrySchedule& right) { return !(left == right); }

}  // namespace StdUtil

namespace WebServices {

// The web-services server a host talks to. Only the default, 0, means anything to the library;
// -1 is what a plug-in-less lookup of a server name gives.
enum Server : std::int32_t {
  kServerUnknown = -1,
  kServerProduction = 0,
  kServerStaging = 1,
  kServerDevelopment = 2,
};

enum CacheType : std::int32_t {
  kCacheTypeNone = 0,
  kCacheTypeLogin = 1,
  kCacheTypeToken = 2,
  kCacheTypeEntitlement = 3,
};

enum HttpMethod : std::int32_t {
  kHttpMethodGet = 0,
  kHttpMethodPost = 1,
  kHttpMethodPut = 2,
  kHttpMethodDelete = 3,
};

enum ParsingMode : std::int32_t {
  kParsingModeNone = 0,
  kParsingModeQuery = 1,
  kParsingModeBody = 2,
};

enum LoginError : std::int32_t {
  kLoginErrorNone = 0,
  kLoginErrorCancelled = 1,
  kLoginErrorNetwork = 2,
  kLoginErrorCredentials = 3,
};

enum LoginErrorEx : std::int32_t {
  kLoginErrorExNone = 0,
  kLoginErrorExCancelled = 1,
  kLoginErrorExNetwork = 2,
  kLoginErrorExCredentials = 3,
  kLoginErrorExServer = 4,
};

enum WebServicesUrlCode : std::int32_t {
  kUrlCodeLogin = 0,
  kUrlCodeLogout = 1,
  kUrlCodeAccount = 2,
  kUrlCodeToken = 3,
};

// Which OAuth2 token a specification asks for; the library knows only the default, 1.
enum OAuth2TokenType : std::int32_t {
  kOAuth2TokenTypeDefault = 1,
};

namespace WebServicesPrivateCore {
enum WebServicesEvent : std::int32_t {
  kWebServicesEventNone = 0,
  kWebServicesEventLogin = 1,
  kWebServicesEventLogout = 2,
  kWebServicesEventTokenRefreshed = 3,
};
}  // namespace WebServicesPrivateCore

// One parameter of a request to sign.
struct RequestParam {
  const wchar_t* mName = nullptr;
  const wchar_t* mValue = nullptr;
};

// The host callback that several operations hand to the plug-in; the library never calls it.
typedef int (*WebServicesCallback)(const char* request, int requestLength, char* response, int responseCapacity,
                                   void* context);

// A host's observer of web-services events; the plug-in calls it.
class IWebServicesObserver {
 public:
  virtual ~IWebServicesObserver() {}
  virtual void OnWebServicesEvent(std::int32_t event, const wchar_t* details) = 0;
};

}  // namespace WebServices

namespace WebServicesUI {

// A host's observer of the plug-in's user interface.
class IWebServicesUIObserver {
 public:
  virtual ~IWebServicesUIObserver() {}
  virtual void OnWebServicesUIEvent(std::int32_t event, const wchar_t* details) = 0;
};

}  // namespace WebServicesUI
}  // namespace Quenthal
