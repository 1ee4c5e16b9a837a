// Base64 texts, randomness and the PKCE challenge, from OpenSSL.
#pragma once

#include <optional>
#include <string>

namespace QzSSO::Oidc {

std::string Base64Encode(const std::string& bytes);     // standard alphabet, padded
std::string Base64UrlEncode(const std::string& bytes);  // URL-safe alphabet, no padding
// Accepts the URL-safe alphabet with or without padding; nullopt for anything else.
std::optional<std::string> Base64UrlDecode(const std::string& text);

// Unpadded base64url of a length that decodes (what every part of a compact JWS must be).
bool IsStrictBase64Url(const std::string& text);

// byteCount random bytes from OpenSSL's generator, as unpadded base64url (throws std::runtime_error
// only when the generator fails, which leaves nothing safe to do).
std::string RandomUrlToken(std::size_t byteCount);

// BASE64URL(SHA256(verifier)): the S256 code challenge.
std::string PkceS256Challenge(const std::string& verifier);

}  // namespace QzSSO::Oidc
