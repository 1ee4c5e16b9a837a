// A shared library that only carries the file name of this library's module, so that a test can
// load it from a framework bundle of its own and be seen as "QzSSOServices" there.
extern "C" int QzSSOLocationTestFakeServicesModule() { return 1; }
