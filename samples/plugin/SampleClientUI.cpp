// The sample plug-in's user interface: sign-in without a window. The host's window and the UI
// observers are kept by the UI part all our plug-ins share (Plugin/Common).
#include "ClientUIBase.h"
#include "SamplePlugin.h"
#include "SampleSession.h"

namespace {

using QzSSOSample::SampleSession;

constexpr int kOk = 0;
constexpr int kRefused = 1;

// There is no dialog to show: a sign-in succeeds at once for any non-empty password, the way
// a test account would.
class SampleClientUI : public QzSSOPluginCommon::ClientUIBase {
 public:
  int Login() override { return SignIn(L""); }
  int Login(const wchar_t* userName) override { return SignIn(userName != nullptr ? userName : L""); }
  int Login(const wchar_t* userName, const wchar_t* password, bool /*remember*/) override {
    if (password == nullptr || *password == 0) return kRefused;
    return SignIn(userName != nullptr ? userName : L"");
  }
  bool IsLoginInProgress() const override { return false; }
  int Logout() override {
    SampleSession::Instance().SignOut();
    return kOk;
  }
  int ShowAccountSettings() override { return SampleSession::Instance().IsSignedIn() ? kOk : kRefused; }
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
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeClientUI() { return std::make_shared<SampleClientUI>(); }

}  // namespace QzSSOSample
