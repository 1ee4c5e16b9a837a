// A module that tests load to see how the library finds loaded modules by file name.
extern "C" __attribute__((visibility("default"))) int QzSSOPrivateProbe() { return 1; }
