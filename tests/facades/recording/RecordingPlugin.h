// Inside the recording plug-in: how each operation records itself and takes its scripted answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QzSSOServices/ISSOClientPrivate.h>
#include <QzSSOServices/ISSOServerManager.h>

#include "Recorder.h"

namespace recording {

// What the test scripted for one operation, copied out at the moment of the call.
struct Script {
  bool hasResult = false;
  std::string result;
  const void* object = nullptr;
  std::vector<std::pair<int, std::string>> outArguments;

  const std::string* OutArgument(int argumentIndex) const;
  long long IntegerResult(long long neutral = 0) const;
  bool FlagResult() const;
};

// Records the call, waits the scripted delay, and gives the script.
Script Enter(const char* interfaceName, int slot, std::vector<std::string> arguments);

// Texts that stay valid until the recorder is cleared (results and out-pointers).
wchar_t* KeepWide(const std::string& utf8);
unsigned char* KeepBytes(const std::string& bytes);
char* KeepNarrow(const std::string& text);

// Output-argument writers; each does nothing when the script holds nothing for that argument.
void WriteWide(const Script& script, int argumentIndex, wchar_t* buffer, int capacity);
void WriteWidePointer(const Script& script, int argumentIndex, wchar_t*& target);
void WriteBytesPointer(const Script& script, int argumentIndex, unsigned char*& target);
// On success the text is handed over as a new[] copy that the caller releases; on failure the
// plug-in keeps it (a copy held until Clear), as a plug-in that owns its failed answer would.
void WriteJsonText(const Script& script, int argumentIndex, char*& target, bool handedOver);
void WriteWideString(const Script& script, int argumentIndex, std::wstring& target);
template <typename Integer>
void WriteInteger(const Script& script, int argumentIndex, Integer& target) {
  if (const std::string* value = script.OutArgument(argumentIndex)) target = static_cast<Integer>(std::stoll(*value));
}

bool Offered(const char* interfaceName);

// Interfaces implemented in other files of the plug-in register their makers here, from a static
// initialiser; the factory hands out one instance of each, or nothing while none is registered.
struct InterfaceMakers {
  std::function<std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate>()> makeClientPrivate;
  std::function<std::shared_ptr<Quenthal::SSOServices::ISSOServerManager>()> makeServerManager;
};
InterfaceMakers& Makers();

}  // namespace recording
