// A shared object that only has to be loadable: the tests name copies of it like the library.
extern "C" __attribute__((visibility("default"))) int QzSSOFakeModuleMarker() { return 1; }
