// The recording ISSOClientModule: every slot records its arguments and gives the scripted answer.
#include <memory>
#include <mutex>

#include "RecordingInterfaces.h"
#include "RecordingPlugin.h"

namespace recording {
namespace {

using Quenthal::WebServices::IRsaCryptor;

// Records calls to set up and shut down the sign-on library and answers them from the script. The
// initialise and uninitialise slots change no state here, so they can be called in any order and
// any number of times. The cryptor is the exception: SetRsaCryptor stores it under a mutex and
// GetRsaCryptor returns it without looking at the script.
constexpr const char* kName = "ISSOClientModule";

int IntegerResult(const Script& script) { return static_cast<int>(script.IntegerResult()); }

class RecordingClientModule : public Quenthal::SSOServices::ISSOClientModule {
 public:
  int Initialize(bool flag, int reserved) override {
    return IntegerResult(Enter(kName, 2, {Flag(flag), Number(reserved)}));
  }
  void Reserved3() override { Enter(kName, 3, {}); }
  int Uninitialize() override { return IntegerResult(Enter(kName, 4, {})); }
  int InitializeUI(bool flag, int reserved) override {
    return IntegerResult(Enter(kName, 5, {Flag(flag), Number(reserved)}));
  }
  void Reserved6() override { Enter(kName, 6, {}); }
  int UninitializeUI() override { return IntegerResult(Enter(kName, 7, {})); }
  void Reserved8() override { Enter(kName, 8, {}); }
  void Reserved9() override { Enter(kName, 9, {}); }
  // Gives back the cryptor last set, as a real plug-in's registry would.
  std::shared_ptr<IRsaCryptor> GetRsaCryptor() override {
    // Called only for the record, and its Script is dropped. It runs before the lock is taken, so
    // the mutex is not held while the call is being recorded.
    Enter(kName, 10, {});
    std::lock_guard<std::mutex> lock(mMutex);
    // The copy is made while the lock is held, so the caller has its own share even if another
    // thread replaces the cryptor straight afterwards. It is empty until SetRsaCryptor has been
    // called.
    return mCryptor;
  }
  void SetRsaCryptor(std::shared_ptr<IRsaCryptor> cryptor) override {
    // The address has to be taken before the move below, which leaves the parameter empty.
    Enter(kName, 11, {Address(cryptor.get())});
    std::lock_guard<std::mutex> lock(mMutex);
    mCryptor = std::move(cryptor);
  }
  int GetSupportFileSearchPaths(wchar_t* buffer, int capacity) override {
    const Script script = Enter(kName, 12, {Address(buffer), Number(capacity)});
    WriteWide(script, 0, buffer, capacity);
    return IntegerResult(script);
  }
  // Recorded only. GetSupportFileSearchPaths answers from its own script and not from the paths
  // given here; the product name slots work the same way.
  void SetSupportFileSearchPaths(const wchar_t* paths) override { Enter(kName, 13, {Text(paths)}); }
  int GetProductName(wchar_t* buffer, int capacity) override {
    const Script script = Enter(kName, 14, {Address(buffer), Number(capacity)});
    WriteWide(script, 0, buffer, capacity);
    return IntegerResult(script);
  }
  void SetProductName(const wchar_t* productName) override { Enter(kName, 15, {Text(productName)}); }
  void Reserved16() override { Enter(kName, 16, {}); }
  void Reserved17() override { Enter(kName, 17, {}); }
  void Reserved18() override { Enter(kName, 18, {}); }
  int Initialize(const char* tokenSpecJson) override { return IntegerResult(Enter(kName, 19, {Text(tokenSpecJson)})); }
  int InitializeUI(const char* tokenSpecJson) override {
    return IntegerResult(Enter(kName, 20, {Text(tokenSpecJson)}));
  }

 private:
  // Guards mCryptor, the only state that calls to this object share.
  std::mutex mMutex;
  std::shared_ptr<IRsaCryptor> mCryptor;
};

}  // namespace

std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeRecordingClientModule() {
  return std::make_shared<RecordingClientModule>();
}

}  // namespace recording
