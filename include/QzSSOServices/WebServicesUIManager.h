// The public user-interface classes: sign-in and account settings, and automated sign-in.
#pragma once

#include <string>

#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace WebServicesUI {
class WebServicesUIManager;
}
}  // namespace Quenthal

// The static side of the UI manager: its reference count and its one instance.
class QZSSO_API WebServicesUIManagerImp {
 public:
  WebServicesUIManagerImp();
  ~WebServicesUIManagerImp();

  // The first call also initialises the web services manager once. Always true.
  static bool Initialize(bool flag);
  static bool Initialize(const Quenthal::WebServices::OAuth2TokenSpec& spec);
  // The call that matches the first Initialize also uninitialises the web services manager once
  // and releases the process-wide client manager: no other thread may be using the library then.
  static bool Uninitialize();

  static int mnRefCount;
  static Quenthal::WebServicesUI::WebServicesUIManager* mpInstance;
};

namespace Quenthal {
namespace WebServicesUI {

// Every forwarding operation asks the plug-in afresh and returns 0 (false, none) without one.
class QZSSO_API WebServicesUIManager {
 public:
  WebServicesUIManager();
  ~WebServicesUIManager();
  WebServicesUIManager(const WebServicesUIManager&) = delete;
  WebServicesUIManager& operator=(const WebServicesUIManager&) = delete;

  static bool Initialize();
  static bool Initialize(bool flag);
  static bool Initialize(bool flag, bool ignored);
  static bool Initialize(const Quenthal::WebServices::OAuth2TokenSpec& spec);
  static bool Uninitialize();
  // Null before the first Initialize and after the last Uninitialize.
  static WebServicesUIManager* GetInstance();
  static bool IsInitialized();

  long GetHostApplicationWindow();
  void SetHostApplicationWindow(long window);
  int Login();
  int Login(const wchar_t* userName);
  bool IsLoginInProgress() const;
  int Logout();
  int ShowAccountSettings();
  void AddObserver(IWebServicesUIObserver* observer);
  void RemoveObserver(IWebServicesUIObserver* observer);

  // Answered by the plug-in's web-services client, as WebServicesManager answers them.
  bool IsLoggedIn() const;
  bool IsLoginValid() const;

  // The library keeps no locale: the text is always empty. Writes the terminator only into a
  // non-null buffer with a capacity of 1 or more; returns 0.
  int GetCurrentLocale(wchar_t* buffer, int capacity) const;
  void SetCurrentLocale(const wchar_t* locale);                // does nothing
  void EnableMacAppStoreCompatibility(bool enable);            // does nothing
  bool IsMacAppStoreCompatibilityEnabled();                    // always false
  void EnablePlatformIndependentMessageBoxStyle(bool enable);  // does nothing
  bool IsPlatformIndependentMessageBoxStyleEnabled();          // always true

 private:
  WebServicesUIManagerImp* mpImp;
};

// Sign-in for automated use; independent of the UI manager's initialisation. 0 without a plug-in.
class QZSSO_API WebServicesAutomation {
 public:
  static int Login(const wchar_t* userName, const wchar_t* password, bool remember);
  // The plug-in may fill result.
  static int Login(const wchar_t* userName, const wchar_t* password, bool remember, bool silent, std::wstring& result);
};

}  // namespace WebServicesUI
}  // namespace Quenthal
