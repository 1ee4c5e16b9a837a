// The yardstick of a host's first call: a process that opens the plug-in itself, as the library
// would, and makes the same calls straight on its interfaces. It links the library all the same,
// since the plug-in takes the value types' code from it.
//
//   qzsso_bench_direct_plugin_host PLUGIN_PATH
#include <dlfcn.h>

#include <memory>

#include <QzSSOServices/QzSSOServices.h>
#include <QzSSOServices/SSOClientPlugin.h>

using Quenthal::SSOServices::ISSOClientFactory;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // The library is in the process, as for any host that links it.
  if (Quenthal::WebServices::WebServicesManager::IsInitialized()) return 2;
  void* module = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) return 1;
  using EntryPoint = std::shared_ptr<ISSOClientFactory> (*)();
  const auto entryPoint = reinterpret_cast<EntryPoint>(dlsym(module, "_Z19GetSSOClientFactoryv"));
  if (entryPoint == nullptr) return 1;
  const std::shared_ptr<ISSOClientFactory> factory = entryPoint();
  if (!factory) return 1;
  const auto clientModule = factory->GetSSOClientModule();
  const auto client = factory->GetSSOClient();
  if (!clientModule || !client) return 1;
  clientModule->Initialize("{\"type\": 1, \"scope\": \"profile email\", \"legacy\": false}");
  wchar_t name[256] = {};
  client->GetUserName(name, 256);
  wchar_t stateFile[512] = {};
  const bool reached = client->GetLoginStateFile(stateFile, 512) > 0;
  clientModule->Uninitialize();
  return reached ? 0 : 1;
}
