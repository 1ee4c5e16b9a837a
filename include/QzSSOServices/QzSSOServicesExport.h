// The one export macro of the library: default visibility only while the library itself is built.
#pragma once

#if defined(QZSSO_BUILDING_LIBRARY)
#define QZSSO_API __attribute__((visibility("default")))
#else
#define QZSSO_API
#endif

// A plug-in module exports its entry point with this, whatever its own visibility preset.
#define QZSSO_PLUGIN_EXPORT __attribute__((visibility("default")))
