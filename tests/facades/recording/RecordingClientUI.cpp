// The recording ISSOClientUI: every slot records its arguments and gives the scripted answer.
#include <memory>
#include <string>

#include "RecordingInterfaces.h"
#include "RecordingPlugin.h"

namespace recording {
namespace {

using Quenthal::WebServicesUI::IWebServicesUIObserver;

// Records calls to the sign-on user interface and answers them from the script, without opening a
// window or dialog. The window handle and the observers it is given are not kept, so a getter
// returns only what its own script says. The four Login overloads have separate slot numbers,
// which is how a test sees which one the library chose.
constexpr const char* kName = "ISSOClientUI";

int IntegerResult(const Script& script) { return static_cast<int>(script.IntegerResult()); }

class RecordingClientUI : public Quenthal::SSOServices::ISSOClientUI {
 public:
  void Reserved2() override { Enter(kName, 2, {}); }
  void Reserved3() override { Enter(kName, 3, {}); }
  // Gives the scripted number and not the window last passed to SetHostApplicationWindow. The cast
  // is to long, whose width differs between platforms.
  long GetHostApplicationWindow() override { return static_cast<long>(Enter(kName, 4, {}).IntegerResult()); }
  void SetHostApplicationWindow(long window) override { Enter(kName, 5, {Number(window)}); }
  int Login() override { return IntegerResult(Enter(kName, 6, {})); }
  int Login(const wchar_t* userName) override { return IntegerResult(Enter(kName, 7, {Text(userName)})); }
  int Login(const wchar_t* userName, const wchar_t* password, bool remember) override {
    return IntegerResult(Enter(kName, 8, {Text(userName), Text(password), Flag(remember)}));
  }
  void Reserved9() override { Enter(kName, 9, {}); }
  // Independent of the Login slots: a test that wants a login to appear under way must script this
  // flag.
  bool IsLoginInProgress() const override { return Enter(kName, 10, {}).FlagResult(); }
  int Logout() override { return IntegerResult(Enter(kName, 11, {})); }
  int ShowAccountSettings() override { return IntegerResult(Enter(kName, 12, {})); }
  void Reserved13() override { Enter(kName, 13, {}); }
  // Only the address is recorded. The observer is not stored, so no call from this class reaches
  // it.
  void AddObserver(IWebServicesUIObserver* observer) override { Enter(kName, 14, {Address(observer)}); }
  void RemoveObserver(IWebServicesUIObserver* observer) override { Enter(kName, 15, {Address(observer)}); }
  void Reserved16() override { Enter(kName, 16, {}); }
  void Reserved17() override { Enter(kName, 17, {}); }
  int Login(const wchar_t* userName, const wchar_t* password, bool remember, bool silent,
            std::wstring& result) override {
    const Script script =
        Enter(kName, 18, {Text(userName), Text(password), Flag(remember), Flag(silent), Address(&result)});
    // The string is the fifth argument, after the user name, password and two flags, hence
    // position 4. The integer returned is scripted separately from it.
    WriteWideString(script, 4, result);
    return IntegerResult(script);
  }
};

}  // namespace

std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeRecordingClientUI() {
  return std::make_shared<RecordingClientUI>();
}

}  // namespace recording
