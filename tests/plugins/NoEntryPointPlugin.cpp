// A module that exports no entry point: its factory maker is there, the symbol the library looks
// for is not.
#include "RecordingPlugin.h"

extern "C" QZSSO_PLUGIN_EXPORT void QzSSOTestPluginWithoutEntryPoint() { qzsso_test::RecordCall("never"); }
