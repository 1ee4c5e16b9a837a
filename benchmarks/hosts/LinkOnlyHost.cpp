// A program that links the library and asks it one question that loads nothing: what a host pays
// for the library being in the process at all.
#include <QzSSOServices/WebServicesManager.h>

int main() { return Quenthal::WebServices::WebServicesManager::IsInitialized() ? 1 : 0; }
