// The private client operations that the plug-in's server manager and module answer.
#include <cwchar>

#include <QzSSOServices/SSOClientPrivate.h>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOClientModule;
using Quenthal::SSO::ObtainSSOServerManager;

namespace Quenthal {
namespace SSOServices {

namespace {
// The plug-in writes the product name into a buffer of this many characters.
constexpr int kProductNameCapacity = 256;
}  // namespace

int SSOClientPrivate::GetSSOServerName(char* buffer, int capacity) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->GetSSOServerName(buffer, capacity) : 0;
}

int SSOClientPrivate::GetSSOEventServerName(char* buffer, int capacity) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->GetSSOEventServerName(buffer, capacity) : 0;
}

bool SSOClientPrivate::StartSSOServerProcess(const std::vector<std::string>& arguments,
                                             std::chrono::milliseconds timeout, std::int64_t& processId) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->StartSSOServerProcess(arguments, timeout.count(), processId) : false;
}

bool SSOClientPrivate::GetSSOServerProcessArguments(std::vector<std::string>& arguments) {
  const auto serverManager = ObtainSSOServerManager();
  return serverManager ? serverManager->GetSSOServerProcessArguments(arguments) : false;
}

void SSOClientPrivate::SetSSOServerProcessArguments(const std::vector<std::string>& arguments) {
  const auto serverManager = ObtainSSOServerManager();
  if (serverManager) serverManager->SetSSOServerProcessArguments(arguments);
}

std::wstring SSOClientPrivate::GetProductName() {
  const auto clientModule = ObtainSSOClientModule();
  if (!clientModule) return std::wstring();
  wchar_t buffer[kProductNameCapacity] = {};
  if (clientModule->GetProductName(buffer, kProductNameCapacity) < 1) return std::wstring();
  // The plug-in's count is not trusted for the length: the text ends at the first NUL, or at the
  // end of the buffer when the plug-in left none.
  return std::wstring(buffer, wcsnlen(buffer, kProductNameCapacity));
}

void SSOClientPrivate::SetProductName(const std::wstring& productName) {
  const auto clientModule = ObtainSSOClientModule();
  if (clientModule) clientModule->SetProductName(productName.c_str());
}

}  // namespace SSOServices
}  // namespace Quenthal
