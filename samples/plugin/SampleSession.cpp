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

// Plain UTF-8 for the code points a wide string holds; the sample has no use for the
// library's strict conversions and does not link it.
std::string ToUtf8(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t character : text) {
    const auto code = static_cast<std::uint32_t>(character);
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      bytes += static_cast<char>(0xC0 | (code >> 6));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | (code >> 12));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (code >> 18));
      bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring result;
  for (std::size_t index = 0; index < text.size();) {
    const auto lead = static_cast<unsigned char>(text[index]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || index + static_cast<std::size_t>(length) > text.size()) return std::wstring();
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int part = 1; part < length; ++part) {
      const auto next = static_cast<unsigned char>(text[index + static_cast<std::size_t>(part)]);
      if ((next & 0xC0) != 0x80) return std::wstring();
      code = (code << 6) | (next & 0x3F);
    }
    result += static_cast<wchar_t>(code);
    index += static_cast<std::size_t>(length);
  }
  return result;
}

}  // namespace QzSSOSample
