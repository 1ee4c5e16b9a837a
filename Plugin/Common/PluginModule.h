// The module part of a client plug-in: its initialisation counts, the host's cryptor, search paths
// and product name.
#pragma once

#include <memory>
#include <string>

#include <QzSSOServices/SSOClientPlugin.h>

namespace QzSSOPluginCommon {

// What a plug-in decides for itself; the rest of the module is the same for every plug-in.
struct ModuleRules {
  // The product name until the host names one.
  std::wstring productName;
  // How a text is copied out into the host's buffer.
  int (*copyOut)(const std::wstring& text, wchar_t* buffer, int capacity) = nullptr;
  // Given the host's token specification (possibly null) on each initialisation that has one.
  void (*takeTokenSpec)(const char* tokenSpecJson) = nullptr;
};

// Each Initialize is matched by an Uninitialize, the counts never going below zero.
std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule(ModuleRules rules);

}  // namespace QzSSOPluginCommon
