// The sample account: sign-in, sign-out and token issue, and the text helpers of the plug-in.
#include "SampleSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>

namespace QzSSOSample {

const wchar_t* const kDefaultUserName = L"sample.user";

SampleSession& SampleSession::Instance() {
  static SampleSession session;
  return session;
}

bool SampleSession::IsSignedIn() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mSignedIn;
}

bool SampleSession::IsOAuth2Enabled() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mOAuth2Enabled;
}

void SampleSession::SignIn(const std::wstring& userName) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mSignedIn = true;
  mUser.name = userName.empty() ? std::wstring(kDefaultUserName) : userName;
  mUser.id = L"id-" + mUser.name;
  mUser.email = mUser.name + L"@example.com";
  const std::size_t dot = mUser.name.find(L'.');
  mUser.firstName = mUser.name.substr(0, dot);
  mUser.lastName = dot == std::wstring::npos ? std::wstring() : mUser.name.substr(dot + 1);
  mLoginExpiry = Now() + kLoginLifetimeSeconds;
  mSessionId = "session-" + std::to_string(++mIssued);
  mLegacyToken = IssueToken("legacy");
  ++mEventsPending;
}

void SampleSession::SignOut() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mSignedIn = false;
  mUser = SampleUser();
  mLoginExpiry = 0;
  mLegacyToken = SampleToken();
  mOAuth2Tokens.clear();
  mSessionId.clear();
  mFilledCaches.clear();
  ++mEventsPending;
}

SampleToken SampleSession::IssueToken(const std::string& purpose) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  SampleToken token;
  token.text = "sample-" + purpose + "-" + ToUtf8(mUser.name) + "-" + std::to_string(++mIssued);
  token.expiry = Now() + kTokenLifetimeSeconds;
  return token;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int CopyToBuffer(const std::wstring& text, wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return static_cast<int>(text.size());
  const std::size_t stored = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::wmemcpy(buffer, text.data(), stored);
  buffer[stored] = L'\0';
  return static_cast<int>(stored);
}

char* NewCopy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

wchar_t* NewCopy(const std::wstring& text) {
  wchar_t* copy = new wchar_t[text.size() + 1];
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace QzSSOSample
