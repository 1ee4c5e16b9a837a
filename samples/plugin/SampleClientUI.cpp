// The sample plug-in's user interface: sign-in without a window, and its UI observers.
#include <algorithm>
#include <mutex>
#include <vector>

#include "SamplePlugin.h"
#include "SampleSession.h"

namespace {

using Quenthal::WebServicesUI::IWebServicesUIObserver;
using QzSSOSample::SampleSession;

constexpr int kOk = 0;
constexpr int kRefused = 1;

// There is no dialog to show: a sign-in succeeds at once for any non-empty password, the way
// a test account would.
class SampleClientUI : public Quenthal::SSOServices::ISSOClientUI {
 public:
  void Reserved2() override {}
  void Reserved3() override {}
  long GetHostApplicationWindow() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWindow;
  }
  void SetHostApplicationWindow(long window) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mWindow = window;
  }
  int Login() override { return SignIn(L""); }
  int Login(const wchar_t* userName) override { return SignIn(userName != nullptr ? userName : L""); }
  int Login(const wchar_t* userName, const wchar_t* password, bool /*remember*/) override {
    if (password == nullptr || *password == 0) return kRefused;
    return SignIn(userName != nullptr ? userName : L"");
  }
  void Reserved9() override {}
  bool IsLoginInProgress() const override { return false; }
  int Logout() override {
    SampleSession::Instance().SignOut();
    return kOk;
  }
  int ShowAccountSettings() override { return SampleSession::Instance().IsSignedIn() ? kOk : kRefused; }
  void Reserved13() override {}
  void AddObserver(IWebServicesUIObserver* observer) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (observer != nullptr && std::find(mObservers.begin(), mObservers.end(), observer) == mObservers.end()) {
      mObservers.push_back(observer);
    }
  }
  void RemoveObserver(IWebServicesUIObserver* observer) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mObservers.erase(std::remove(mObservers.begin(), mObservers.end(), observer), mObservers.end());
  }
  void Reserved16() override {}
  void Reserved17() override {}
  int Login(const wchar_t* userName, const wchar_t* password, bool remember, bool /*silent*/,
            std::wstring& result) override {
    const int status = Login(userName, password, remember);
    result = status == kOk ? L"signed in" : L"refused: no password";
    return status;
  }

 private:
  static int SignIn(const std::wstring& userName) {
    SampleSession::Instance().SignIn(userName);
    return kOk;
  }

  std::mutex mMutex;
  long mWindow = 0;
  std::vector<IWebServicesUIObserver*> mObservers;
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeClientUI() { return std::make_shared<SampleClientUI>(); }

}  // namespace QzSSOSample
