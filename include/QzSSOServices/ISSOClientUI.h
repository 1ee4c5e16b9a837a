// The plug-in's user interface: sign-in, account settings, host window and UI observers.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace SSOServices {

// Operations sit at fixed slots, in declaration order; the destructor takes slots 0 and 1.
// Reserved slots are never called by the library.
class ISSOClientUI {
 public:
  virtual ~ISSOClientUI() {}
  // slots 2 and 3: reserved
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  // slot 4: the host's window handle
  virtual long GetHostApplicationWindow() = 0;
  // slot 5
  virtual void SetHostApplicationWindow(long window) = 0;
  // slot 6
  virtual int Login() = 0;
  // slot 7
  virtual int Login(const wchar_t* userName) = 0;
  // slot 8: the first automated sign-in
  virtual int Login(const wchar_t* userName, const wchar_t* password, bool remember) = 0;
  // slot 9: reserved
  virtual void Reserved9() = 0;
  // slot 10
  virtual bool IsLoginInProgress() const = 0;
  // slot 11
  virtual int Logout() = 0;
  // slot 12
  virtual int ShowAccountSettings() = 0;
  // slot 13: reserved
  virtual void Reserved13() = 0;
  // slot 14
  virtual void AddObserver(Quenthal::WebServicesUI::IWebServicesUIObserver* observer) = 0;
  // slot 15
  virtual void RemoveObserver(Quenthal::WebServicesUI::IWebServicesUIObserver* observer) = 0;
  // slots 16 and 17: reserved
  virtual void Reserved16() = 0;
  virtual void Reserved17() = 0;
  // slot 18: the second automated sign-in; the plug-in may fill result
  virtual int Login(const wchar_t* userName, const wchar_t* password, bool remember, bool silent,
                    std::wstring& result) = 0;
};

}  // namespace SSOServices
}  // namespace Quenthal
