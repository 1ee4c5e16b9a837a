// A real host application linked against the shared library: it runs one lifecycle in a fresh
// process and prints what it observed, one "name=value" line each.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include <QzSSOServices/QzSSOServices.h>

#include "facades/recording/Recorder.h"

namespace {

int EntryPointCalls(Recorder& recorder) {
  int count = 0;
  for (const RecordedCall& call : recorder.Calls()) count += call.interfaceName == "GetSSOClientFactory" ? 1 : 0;
  return count;
}

void Print(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }

}  // namespace

// Arguments: the recording plug-in's path, and the directory holding the client configuration
// that leads to the plug-in's installation.
int main(int argc, char** argv) {
  using Quenthal::WebServices::WebServicesManager;
  using Quenthal::WebServicesUI::WebServicesUIManager;
  if (argc != 3) return 2;

  Print("initialisedAtStart", recording::Flag(WebServicesManager::IsInitialized()));
  // The first request of the process: it loads the plug-in with this directory in place.
  WebServicesManager::SetSupportFileSearchPaths(recording::Wide(argv[2]).c_str());
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD);
  if (plugin == nullptr) {
    Print("pluginLoaded", "false");
    return 0;
  }
  Recorder& recorder = *reinterpret_cast<QzSSOTestRecorderFunction>(dlsym(plugin, QZSSO_TEST_RECORDER_SYMBOL))();
  Print("pluginLoaded", "true");
  Print("loadsAfterFirstRequest", recording::Number(EntryPointCalls(recorder)));

  WebServicesUIManager::Initialize();
  Print("webServicesInitialisedByUI", recording::Flag(WebServicesManager::IsInitialized()));
  Print("bothInstances", recording::Flag(WebServicesManager::GetInstance() != nullptr &&
                                         WebServicesUIManager::GetInstance() != nullptr));
  WebServicesUIManager::Uninitialize();
  Print("webServicesInitialisedAfterUI", recording::Flag(WebServicesManager::IsInitialized()));

  recorder.SetResult("ISSOClient", 25, "true");
  Print("loggedIn", recording::Flag(WebServicesManager().IsLoggedIn()));
  Print("loadsAfterLastUninitialize", recording::Number(EntryPointCalls(recorder)));
  return 0;
}
