// The encryption interface a host supplies for writing and reading encrypted OAuth2 tokens.
#pragma once

#include <cstdint>

namespace Quenthal {
namespace WebServices {

// Operations sit at fixed slots (the destructor takes slots 0 and 1). Each block operation writes
// at most outputCapacity bytes and reports how many it wrote in outputLength.
class IRsaCryptor {
 public:
  virtual ~IRsaCryptor() {}
  // slot 2: the most bytes EncryptBlock and DecryptBlock produce
  virtual int GetBlockSize() = 0;
  // slots 3 and 4: reserved; the library never calls them
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  // slot 5: used for tokens of type 1
  virtual bool EncryptBlock(const unsigned char* input, std::uint64_t inputLength, unsigned char* output,
                            int outputCapacity, std::uint64_t& outputLength) = 0;
  // slot 6
  virtual bool DecryptBlock(const unsigned char* input, std::uint64_t inputLength, unsigned char* output,
                            int outputCapacity, std::uint64_t& outputLength) = 0;
  // slot 7: used for tokens of every other type
  virtual bool EncryptData(const unsigned char* input, std::uint64_t inputLength, unsigned char* output,
                           int outputCapacity, std::uint64_t& outputLength) = 0;
  // slot 8
  virtual bool DecryptData(const unsigned char* input, std::uint64_t inputLength, unsigned char* output,
                           int outputCapacity, std::uint64_t& outputLength) = 0;
};

}  // namespace WebServices
}  // namespace Quenthal
