// The plug-in's module: the host's token specification becomes the default of the operations that
// name none. The host's cryptor is kept for the host; the server holds the tokens, so the plug-in
// encrypts nothing with it.
#include "Account.h"
#include "ClientPlugin.h"
#include "ClientText.h"
#include "PluginModule.h"

namespace QzSSOClient {

namespace {

void TakeTokenSpec(const char* tokenSpecJson) { Account::Instance().SetDefaultSpec(tokenSpecJson); }

}  // namespace

std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule() {
  QzSSOPluginCommon::ModuleRules rules;
  rules.copyOut = &CopyToBuffer;
  rules.takeTokenSpec = &TakeTokenSpec;
  return QzSSOPluginCommon::MakeClientModule(std::move(rules));
}

}  // namespace QzSSOClient
