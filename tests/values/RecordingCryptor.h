// A reversible test cryptor that records what the library offered it and can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QzSSOServices/IRsaCryptor.h>

// "Encryption" is a byte-wise XOR, so the cipher of a text is as long as the text and decrypting
// restores it. Every call is recorded with the operation's name, the input and the capacity.
class RecordingCryptor : public Quenthal::WebServices::IRsaCryptor {
 public:
  struct Call {
    std::string operation;
    std::string input;
    int capacity;
    bool outputPointerGiven;
  };

  static constexpr unsigned char kKey = 0x5A;

  static std::string Xor(const std::string& bytes) {
    std::string result = bytes;
    for (char& byte : result) {
      byte = static_cast<char>(static_cast<unsigned char>(byte) ^ kKey);
    }
    return result;
  }

  int GetBlockSize() override {
    mBlockSizeQueries++;
    return mBlockSize;
  }
  void Reserved3() override {}
  void Reserved4() override {}
  bool EncryptBlock(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                    std::uint64_t& outputLength) override {
    return Transform("EncryptBlock", input, inputLength, output, outputCapacity, outputLength);
  }
  bool DecryptBlock(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                    std::uint64_t& outputLength) override {
    return Transform("DecryptBlock", input, inputLength, output, outputCapacity, outputLength);
  }
  bool EncryptData(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                   std::uint64_t& outputLength) override {
    return Transform("EncryptData", input, inputLength, output, outputCapacity, outputLength);
  }
  bool DecryptData(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                   std::uint64_t& outputLength) override {
    return Transform("DecryptData", input, inputLength, output, outputCapacity, outputLength);
  }

  int mBlockSize = 256;
  bool mFail = false;
  // Reports this many more output bytes than it wrote, as a faulty cryptor would.
  std::uint64_t mOverstateOutput = 0;
  int mBlockSizeQueries = 0;
  std::vector<Call> mCalls;

 private:
  bool Transform(const char* operation, const unsigned char* input, std::uint64_t inputLength, unsigned char* output,
                 int outputCapacity, std::uint64_t& outputLength) {
    const std::string bytes(reinterpret_cast<const char*>(input), static_cast<std::size_t>(inputLength));
    mCalls.push_back({operation, bytes, outputCapacity, output != nullptr});
    if (mFail || bytes.size() > static_cast<std::size_t>(outputCapacity)) {
      return false;
    }
    const std::string transformed = Xor(bytes);
    for (std::size_t index = 0; index < transformed.size(); ++index) {
      output[index] = static_cast<unsigned char>(transformed[index]);
    }
    outputLength = transformed.size() + mOverstateOutput;
    return true;
  }
};
