// The plug-in module's lifecycle, search paths, product name and the registered cryptor.
#pragma once

#include <memory>

#include <QzSSOServices/IRsaCryptor.h>

namespace Quenthal {
namespace SSOServices {

// Operations sit at fixed slots; the destructor takes slots 0 and 1. Only the results of slots
// 10, 12 and 14 are used by the library.
class ISSOClientModule {
 public:
  virtual ~ISSOClientModule() {}
  // slot 2: the second flag is always 0
  virtual int Initialize(bool flag, int reserved) = 0;
  // slot 3: reserved
  virtual void Reserved3() = 0;
  // slot 4
  virtual int Uninitialize() = 0;
  // slot 5: the second flag is always 0
  virtual int InitializeUI(bool flag, int reserved) = 0;
  // slot 6: reserved
  virtual void Reserved6() = 0;
  // slot 7
  virtual int UninitializeUI() = 0;
  // slots 8 and 9: reserved
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  // slot 10
  virtual std::shared_ptr<Quenthal::WebServices::IRsaCryptor> GetRsaCryptor() = 0;
  // slot 11
  virtual void SetRsaCryptor(std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor) = 0;
  // slot 12: the search paths as one ";"-separated text, copied into the buffer
  virtual int GetSupportFileSearchPaths(wchar_t* buffer, int capacity) = 0;
  // slot 13
  virtual void SetSupportFileSearchPaths(const wchar_t* paths) = 0;
  // slot 14: the product name copied into the buffer; returns its length, 0 or less for none
  virtual int GetProductName(wchar_t* buffer, int capacity) = 0;
  // slot 15
  virtual void SetProductName(const wchar_t* productName) = 0;
  // slots 16 to 18: reserved
  virtual void Reserved16() = 0;
  virtual void Reserved17() = 0;
  virtual void Reserved18() = 0;
  // slot 19: the token specification as a UTF-8 JSON text
  virtual int Initialize(const char* tokenSpecJson) = 0;
  // slot 20: the token specification as a UTF-8 JSON text
  virtual int InitializeUI(const char* tokenSpecJson) = 0;
};

}  // namespace SSOServices
}  // namespace Quenthal
