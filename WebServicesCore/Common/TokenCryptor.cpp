// The calls and buffer sizes by which a token's text goes through a host's IRsaCryptor.
#include "WebServicesCore/Common/TokenCryptor.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace Quenthal {
namespace WebServices {
namespace TokenCryptor {

namespace {

using CryptorCall = bool (IRsaCryptor::*)(const unsigned char*, std::uint64_t, unsigned char*, int, std::uint64_t&);

// Room for one block and one more byte. A negative block size counts as 0, and the largest block
// size leaves room for the extra byte so that the capacity still fits an int.
int BlockCapacity(IRsaCryptor& cryptor) {
  const int blockSize = std::clamp(cryptor.GetBlockSize(), 0, INT_MAX - 1);
  return blockSize + 1;
}

// Offers capacity bytes of output; the buffer is never empty, so even a capacity of 0 comes with
// a valid pointer. The output is taken only when the cryptor kept within the room it was given.
// The buffer is left uninitialised: a cryptor may report a block size far beyond what it writes,
// and only the pages it writes then take memory. Room that cannot be had fails the conversion.
bool Run(IRsaCryptor& cryptor, CryptorCall call, const std::string& input, int capacity, std::string& output) {
  std::unique_ptr<unsigned char[]> buffer;
  try {
    buffer.reset(new unsigned char[std::max(static_cast<std::size_t>(capacity), std::size_t{1})]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::uint64_t outputLength = 0;
  const bool succeeded = (cryptor.*call)(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                                         buffer.get(), capacity, outputLength);
  if (!succeeded || outputLength > static_cast<std::uint64_t>(capacity)) {
    return false;
  }
  output.assign(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(outputLength));
  return true;
}

}  // namespace

bool Encrypt(IRsaCryptor& cryptor, OAuth2TokenType type, const std::string& plain, std::string& cipher) {
  if (type == kOAuth2TokenTypeDefault) {
    return Run(cryptor, &IRsaCryptor::EncryptBlock, plain, BlockCapacity(cryptor), cipher);
  }
  // Twice the input must still be an int capacity.
  if (plain.size() > static_cast<std::size_t>(INT_MAX / 2)) {
    return false;
  }
  return Run(cryptor, &IRsaCryptor::EncryptData, plain, static_cast<int>(2 * plain.size()), cipher);
}

bool Decrypt(IRsaCryptor& cryptor, OAuth2TokenType type, const std::string& cipher, std::string& plain) {
  if (type == kOAuth2TokenTypeDefault) {
    return Run(cryptor, &IRsaCryptor::DecryptBlock, cipher, BlockCapacity(cryptor), plain);
  }
  if (cipher.size() > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }
  return Run(cryptor, &IRsaCryptor::DecryptData, cipher, static_cast<int>(cipher.size()), plain);
}

}  // namespace TokenCryptor
}  // namespace WebServices
}  // namespace Quenthal
