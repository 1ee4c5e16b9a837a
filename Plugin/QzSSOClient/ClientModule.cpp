// The plug-in module's lifecycle, search paths, product name and the host's cryptor.
#include <mutex>

#include "Account.h"
#include "ClientPlugin.h"
#include "ClientText.h"

namespace {

using Quenthal::WebServices::IRsaCryptor;

class ClientModule : public Quenthal::SSOServices::ISSOClientModule {
 public:
  int Initialize(bool /*flag*/, int /*reserved*/) override { return Start(mInitialized); }
  void Reserved3() override {}
  int Uninitialize() override { return Stop(mInitialized); }
  int InitializeUI(bool /*flag*/, int /*reserved*/) override { return Start(mUIInitialized); }
  void Reserved6() override {}
  int UninitializeUI() override { return Stop(mUIInitialized); }
  void Reserved8() override {}
  void Reserved9() override {}

  // Kept for the host; the server holds the tokens, so the plug-in encrypts nothing with it.
  std::shared_ptr<IRsaCryptor> GetRsaCryptor() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCryptor;
  }
  void SetRsaCryptor(std::shared_ptr<IRsaCryptor> cryptor) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mCryptor = std::move(cryptor);
  }

  int GetSupportFileSearchPaths(wchar_t* buffer, int capacity) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return QzSSOClient::CopyToBuffer(mSearchPaths, buffer, capacity);
  }
  void SetSupportFileSearchPaths(const wchar_t* paths) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mSearchPaths = paths != nullptr ? paths : L"";
  }

  int GetProductName(wchar_t* buffer, int capacity) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return QzSSOClient::CopyToBuffer(mProductName, buffer, capacity);
  }
  void SetProductName(const wchar_t* productName) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mProductName = productName != nullptr ? productName : L"";
  }

  void Reserved16() override {}
  void Reserved17() override {}
  void Reserved18() override {}

  // The host's token specification becomes the default for the operations that name none.
  int Initialize(const char* tokenSpecJson) override {
    QzSSOClient::Account::Instance().SetDefaultSpec(tokenSpecJson);
    return Start(mInitialized);
  }
  int InitializeUI(const char* tokenSpecJson) override {
    QzSSOClient::Account::Instance().SetDefaultSpec(tokenSpecJson);
    return Start(mUIInitialized);
  }

 private:
  int Start(int& count) {
    std::lock_guard<std::mutex> lock(mMutex);
    return ++count;
  }
  int Stop(int& count) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (count > 0) --count;
    return count;
  }

  std::mutex mMutex;
  int mInitialized = 0;
  int mUIInitialized = 0;
  std::shared_ptr<IRsaCryptor> mCryptor;
  std::wstring mSearchPaths;
  std::wstring mProductName;
};

}  // namespace

namespace QzSSOClient {

std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule() { return std::make_shared<ClientModule>(); }

}  // namespace QzSSOClient
