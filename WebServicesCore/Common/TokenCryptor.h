// The calls and buffer sizes by which a token's text goes through a host's IRsaCryptor.
#pragma once

#include <string>

#include <QzSSOServices/IRsaCryptor.h>
#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace WebServices {
namespace TokenCryptor {

// Type 1 goes through EncryptBlock with GetBlockSize() + 1 bytes of room; every other type
// through EncryptData with twice the input's length. False when the cryptor fails or reports
// more output than the room it was offered, or when that room cannot be allocated; cipher is
// then unchanged. The room is offered uninitialised.
bool Encrypt(IRsaCryptor& cryptor, OAuth2TokenType type, const std::string& plain, std::string& cipher);

// Type 1 goes through DecryptBlock with GetBlockSize() + 1 bytes of room; every other type
// through DecryptData with as much room as the cipher is long. Failure as for Encrypt.
bool Decrypt(IRsaCryptor& cryptor, OAuth2TokenType type, const std::string& cipher, std::string& plain);

}  // namespace TokenCryptor
}  // namespace WebServices
}  // namespace Quenthal
