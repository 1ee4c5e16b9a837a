// OAuth2 token specifications (which token) and tokens (its text and specification).
#pragma once

#include <cstddef>

#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesTypes.h>

class OAuth2TokenSpecImp;
class OAuth2TokenImp;
struct QzSSOImpAccess;

namespace Quenthal {
namespace WebServices {

class QZSSO_API OAuth2TokenSpec {
 public:
  OAuth2TokenSpec();
  // The scope is normalised: trimmed, split at spaces, sorted without regard to case, and
  // joined with single spaces.
  OAuth2TokenSpec(OAuth2TokenType type, const wchar_t* scope);
  OAuth2TokenSpec(const OAuth2TokenSpec& other);
  OAuth2TokenSpec& operator=(const OAuth2TokenSpec& other);
  ~OAuth2TokenSpec();

  // Equal when legacy flag and type are equal and the scopes match without regard to case.
  bool operator==(const OAuth2TokenSpec& other) const;
  bool operator!=(const OAuth2TokenSpec& other) const;

  OAuth2TokenType GetType() const;
  bool SetType(OAuth2TokenType type);

  // Truncating copy-out, as for the configuration record's texts.
  int GetScope(wchar_t* buffer, int size) const;
  // Stores the normalised form of the scope; const because only the record behind it changes.
  bool SetScope(const wchar_t* scope) const;

 private:
  friend struct ::QzSSOImpAccess;
  OAuth2TokenSpecImp* mpImp;
};

class QZSSO_API OAuth2Token {
 public:
  OAuth2Token();
  OAuth2Token(const OAuth2Token& other);
  OAuth2Token& operator=(const OAuth2Token& other);
  ~OAuth2Token();

  // Equal when the texts are equal exactly and the specifications are equal.
  bool operator==(const OAuth2Token& other) const;
  bool operator!=(const OAuth2Token& other) const;

  bool IsValid() const;
  std::size_t GetTokenSize() const;
  // The token's own text; valid until the token changes or goes.
  const wchar_t* GetToken() const;
  // All-or-nothing copy-out: a token that does not fit with its terminator is not copied at all;
  // then the first character is set to NUL (when size is 1 or more) and 0 is returned.
  int GetToken(wchar_t* buffer, int size) const;
  OAuth2TokenSpec GetSpec() const;

 private:
  friend struct ::QzSSOImpAccess;
  OAuth2TokenImp* mpImp;
};

}  // namespace WebServices
}  // namespace Quenthal
