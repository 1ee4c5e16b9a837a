// The sample plug-in's in-memory account: who is signed in, the tokens issued and the settings made.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Utf8Text.h"

namespace QzSSOSample {

struct SampleUser {
  std::wstring name;  // the login name
  std::wstring id;
  std::wstring email;
  std::wstring firstName;
  std::wstring lastName;
};

struct SampleToken {
  std::string text;
  std::int64_t expiry = 0;  // seconds since the epoch
};

// One account shared by the client, its UI and its private operations, as a real plug-in shares
// one login state. Every member is read and written with mMutex held.
struct SampleSession {
  mutable std::recursive_mutex mMutex;
  bool mSignedIn = false;
  SampleUser mUser;
  std::int64_t mLoginExpiry = 0;
  SampleToken mLegacyToken;
  bool mOAuth2Enabled = false;
  std::string mOAuth2Spec;                           // the specification text last enabled
  std::map<std::string, SampleToken> mOAuth2Tokens;  // by specification text
  std::uint64_t mIssued = 0;                         // tokens issued so far, to make each one distinct
  std::string mSessionId;
  std::set<int> mEnabledCaches;
  std::set<int> mFilledCaches;
  std::wstring mPendingLoginUser;  // set by InitiateLogin, taken by CompleteLogin
  int mEventsPending = 0;

  static SampleSession& Instance();

  // Single reads for the operations that need nothing else, taken under the lock like every other.
  bool IsSignedIn() const;
  bool IsOAuth2Enabled() const;

  // Signs the user in and issues a fresh legacy token.
  void SignIn(const std::wstring& userName);
  void SignOut();
  SampleToken IssueToken(const std::string& purpose);
};

// The user that a sign-in without a name gets.
extern const wchar_t* const kDefaultUserName;
constexpr std::int64_t kTokenLifetimeSeconds = 3600;
constexpr std::int64_t kLoginLifetimeSeconds = 8 * 3600;

std::int64_t Now();

// Copies the text into the host's buffer, cut to fit; returns the characters stored. A null
// buffer or a capacity below 1 stores nothing and gives the text's length.
int CopyToBuffer(const std::wstring& text, wchar_t* buffer, int capacity);
// A copy allocated with new[] that the receiver releases with delete[].
char* NewCopy(const std::string& text);
wchar_t* NewCopy(const std::wstring& text);

using QzSSOUtf8Text::FromUtf8;
using QzSSOUtf8Text::ToUtf8;

}  // namespace QzSSOSample
