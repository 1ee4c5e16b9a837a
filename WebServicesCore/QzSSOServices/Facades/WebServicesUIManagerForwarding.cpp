// The UI manager's and the automation's operations, forwarded to the plug-in, and the few the
// library answers itself.
#include <QzSSOServices/WebServicesUIManager.h>

#include <memory>
#include <string>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOClient;
using Quenthal::SSO::ObtainSSOClientUI;
using Quenthal::SSOServices::ISSOClient;
using Quenthal::SSOServices::ISSOClientUI;

namespace Quenthal {
namespace WebServicesUI {

long WebServicesUIManager::GetHostApplicationWindow() {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->GetHostApplicationWindow() : 0;
}

void WebServicesUIManager::SetHostApplicationWindow(long window) {
  if (std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI()) clientUI->SetHostApplicationWindow(window);
}

int WebServicesUIManager::Login() {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->Login() : 0;
}

int WebServicesUIManager::Login(const wchar_t* userName) {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->Login(userName) : 0;
}

bool WebServicesUIManager::IsLoginInProgress() const {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->IsLoginInProgress() : false;
}

int WebServicesUIManager::Logout() {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->Logout() : 0;
}

int WebServicesUIManager::ShowAccountSettings() {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->ShowAccountSettings() : 0;
}

void WebServicesUIManager::AddObserver(IWebServicesUIObserver* observer) {
  if (std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI()) clientUI->AddObserver(observer);
}

void WebServicesUIManager::RemoveObserver(IWebServicesUIObserver* observer) {
  if (std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI()) clientUI->RemoveObserver(observer);
}

bool WebServicesUIManager::IsLoggedIn() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsLoggedIn() : false;
}

bool WebServicesUIManager::IsLoginValid() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsLoginValid() : false;
}

int WebServicesUIManager::GetCurrentLocale(wchar_t* buffer, int capacity) const {
  if (buffer != nullptr && capacity > 0) buffer[0] = L'\0';
  return 0;
}

void WebServicesUIManager::SetCurrentLocale(const wchar_t* /*locale*/) {}
void WebServicesUIManager::EnableMacAppStoreCompatibility(bool /*enable*/) {}
bool WebServicesUIManager::IsMacAppStoreCompatibilityEnabled() { return false; }
void WebServicesUIManager::EnablePlatformIndependentMessageBoxStyle(bool /*enable*/) {}
bool WebServicesUIManager::IsPlatformIndependentMessageBoxStyleEnabled() { return true; }

int WebServicesAutomation::Login(const wchar_t* userName, const wchar_t* password, bool remember) {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->Login(userName, password, remember) : 0;
}

int WebServicesAutomation::Login(const wchar_t* userName, const wchar_t* password, bool remember, bool silent,
                                 std::wstring& result) {
  std::shared_ptr<ISSOClientUI> clientUI = ObtainSSOClientUI();
  return clientUI ? clientUI->Login(userName, password, remember, silent, result) : 0;
}

}  // namespace WebServicesUI
}  // namespace Quenthal
