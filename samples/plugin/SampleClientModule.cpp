// The sample plug-in's module. The initialisation counts, the host's cryptor, the search paths and
// the product name are kept by the module part all our plug-ins share (Plugin/Common); the sample
// says only what it starts with and what it does with the host's token specification.
#include <mutex>

#include "PluginModule.h"
#include "SamplePlugin.h"
#include "SampleSession.h"

namespace QzSSOSample {

namespace {

void EnableOAuth2(const char* tokenSpecJson) {
  if (tokenSpecJson == nullptr) return;
  SampleSession& session = SampleSession::Instance();
  std::lock_guard<std::recursive_mutex> lock(session.mMutex);
  session.mOAuth2Enabled = true;
  session.mOAuth2Spec = tokenSpecJson;
}

}  // namespace

std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule() {
  QzSSOPluginCommon::ModuleRules rules;
  rules.productName = L"QzSSO Sample Client";
  rules.copyOut = &CopyToBuffer;
  rules.takeTokenSpec = &EnableOAuth2;
  return QzSSOPluginCommon::MakeClientModule(std::move(rules));
}

}  // namespace QzSSOSample
