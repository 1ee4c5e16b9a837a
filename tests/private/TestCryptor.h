// A host cryptor that tests hand to the cryptor registry; it is only passed around, never used.
#pragma once

#include <QzSSOServices/IRsaCryptor.h>

namespace qzsso_test {

class TestCryptor : public Quenthal::WebServices::IRsaCryptor {
 public:
  int GetBlockSize() override { return 0; }
  void Reserved3() override {}
  void Reserved4() override {}
  bool EncryptBlock(const unsigned char*, std::uint64_t, unsigned char*, int, std::uint64_t&) override { return false; }
  bool DecryptBlock(const unsigned char*, std::uint64_t, unsigned char*, int, std::uint64_t&) override { return false; }
  bool EncryptData(const unsigned char*, std::uint64_t, unsigned char*, int, std::uint64_t&) override { return false; }
  bool DecryptData(const unsigned char*, std::uint64_t, unsigned char*, int, std::uint64_t&) override { return false; }
};

}  // namespace qzsso_test
