// The module part shared by the client plug-ins.
#include "PluginModule.h"

#include <mutex>

namespace QzSSOPluginCommon {

namespace {

using Quenthal::WebServices::IRsaCryptor;

class ClientModule : public Quenthal::SSOServices::ISSOClientModule {
 public:
  explicit ClientModule(ModuleRules rules) : mRules(std::move(rules)), mProductName(mRules.productName) {}

  int Initialize(bool /*flag*/, int /*reserved*/) override { return Start(mInitialized); }
  void Reserved3() override {}
  int Uninitialize() override { return Stop(mInitialized); }
  int InitializeUI(bool /*flag*/, int /*reserved*/) override { return Start(mUIInitialized); }
  void Reserved6() override {}
  int UninitializeUI() override { return Stop(mUIInitialized); }
  void Reserved8() override {}
  void Reserved9() override {}

  // Kept for the host; a plug-in that needs it asks its module.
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
    return mRules.copyOut(mSearchPaths, buffer, capacity);
  }
  void SetSupportFileSearchPaths(const wchar_t* paths) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mSearchPaths = paths != nullptr ? paths : L"";
  }

  int GetProductName(wchar_t* buffer, int capacity) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRules.copyOut(mProductName, buffer, capacity);
  }
  void SetProductName(const wchar_t* productName) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mProductName = productName != nullptr ? productName : L"";
  }

  void Reserved16() override {}
  void Reserved17() override {}
  void Reserved18() override {}

  int Initialize(const char* tokenSpecJson) override {
    mRules.takeTokenSpec(tokenSpecJson);
    return Start(mInitialized);
  }
  int InitializeUI(const char* tokenSpecJson) override {
    mRules.takeTokenSpec(tokenSpecJson);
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

  const ModuleRules mRules;
  std::mutex mMutex;
  int mInitialized = 0;
  int mUIInitialized = 0;
  std::shared_ptr<IRsaCryptor> mCryptor;
  std::wstring mSearchPaths;
  std::wstring mProductName;
};

}  // namespace

std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule(ModuleRules rules) {
  return std::make_shared<ClientModule>(std::move(rules));
}

}  // namespace QzSSOPluginCommon
