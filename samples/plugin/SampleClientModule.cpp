// The sample plug-in module's lifecycle, search paths, product name and the host's cryptor.
#include <mutex>

#include "SamplePlugin.h"
#include "SampleSession.h"

namespace {

using Quenthal::WebServices::IRsaCryptor;

class SampleClientModule : public Quenthal::SSOServices::ISSOClientModule {
 public:
  int Initialize(bool /*flag*/, int /*reserved*/) override { return Start(mInitialized); }
  void Reserved3() override {}
  int Uninitialize() override { return Stop(mInitialized); }
  int InitializeUI(bool /*flag*/, int /*reserved*/) override { return Start(mUIInitialized); }
  void Reserved6() override {}
  int UninitializeUI() override { return Stop(mUIInitialized); }
  void Reserved8() override {}
  void Reserved9() override {}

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
    return QzSSOSample::CopyToBuffer(mSearchPaths, buffer, capacity);
  }
  void SetSupportFileSearchPaths(const wchar_t* paths) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mSearchPaths = paths != nullptr ? paths : L"";
  }

  int GetProductName(wchar_t* buffer, int capacity) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return QzSSOSample::CopyToBuffer(mProductName, buffer, capacity);
  }
  void SetProductName(const wchar_t* productName) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mProductName = productName != nullptr ? productName : L"";
  }

  void Reserved16() override {}
  void Reserved17() override {}
  void Reserved18() override {}

  int Initialize(const char* tokenSpecJson) override {
    EnableOAuth2(tokenSpecJson);
    return Start(mInitialized);
  }
  int InitializeUI(const char* tokenSpecJson) override {
    EnableOAuth2(tokenSpecJson);
    return Start(mUIInitialized);
  }

 private:
  // Counted like the library's own managers: each Initialize is matched by an Uninitialize.
  int Start(int& count) {
    std::lock_guard<std::mutex> lock(mMutex);
    return ++count;
  }
  int Stop(int& count) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (count > 0) --count;
    return count;
  }
  static void EnableOAuth2(const char* tokenSpecJson) {
    if (tokenSpecJson == nullptr) return;
    QzSSOSample::SampleSession& session = QzSSOSample::SampleSession::Instance();
    std::lock_guard<std::recursive_mutex> lock(session.mMutex);
    session.mOAuth2Enabled = true;
    session.mOAuth2Spec = tokenSpecJson;
  }

  std::mutex mMutex;
  int mInitialized = 0;
  int mUIInitialized = 0;
  std::shared_ptr<IRsaCryptor> mCryptor;
  std::wstring mSearchPaths;
  std::wstring mProductName = L"QzSSO Sample Client";
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule() {
  return std::make_shared<SampleClientModule>();
}

}  // namespace QzSSOSample
