// Names of the files, bundles and modules the library looks for.
#pragma once

namespace Quenthal {
namespace SSO {

constexpr const wchar_t* kSSOClientConfigFileName = L"SSOClient.config";
constexpr const wchar_t* kSSOClientCompatibilityFileName = L"SSOVersionCompatibility.config";
constexpr const wchar_t* kQzSSOAppName = L"QzSSO-v2.app";
constexpr const wchar_t* kQzSSOExeName = L"QzSSO-v2";
constexpr const wchar_t* kQzSSOAppBundleId = L"com.quenthal.QzSSO-v2";
constexpr const char* kDefaultSSOServerName = "Quenthal.SSO.DefaultServer-v2";
constexpr const wchar_t* kQzSSOServicesModuleName = L"QzSSOServices";

}  // namespace SSO
}  // namespace Quenthal
