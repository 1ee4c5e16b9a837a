// The control panel of the recording test plug-in, shared by the plug-in and the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One operation the plug-in received: which interface, which slot, and its arguments printed with
// the helpers below (tests print their expectations with the same helpers).
struct RecordedCall {
  std::string interfaceName;
  int slot;
  std::vector<std::string> arguments;
};

// Interface names used as keys: "ISSOClient", "ISSOClientUI", "ISSOClientModule",
// "ISSOClientPrivate", "ISSOServerManager", "ISSOClientFactory", "ILoggerFactory", "ILogger", and
// "GetSSOClientFactory" (slot 0) for the entry point. The entry point and the factory are recorded
// too, so that a test sees when the library loads the plug-in and asks for an interface.
//
// Unscripted operations return 0, false, null or an empty object and write no output argument.
// All operations are safe to call from several threads.
class Recorder {
 public:
  // Forgets every call and every script, and offers every interface again.
  virtual void Clear() = 0;
  virtual std::vector<RecordedCall> Calls() = 0;

  // The result of an operation, printed: an integer or enumerator in decimal, a truth value as
  // "true"/"false", a wide text result as its UTF-8 text (the plug-in keeps the text alive until
  // Clear).
  virtual void SetResult(const std::string& interfaceName, int slot, const std::string& value) = 0;
  // The object an operation returns by reference (ISSOClient::GetConfiguration); the test keeps
  // it alive.
  virtual void SetObjectResult(const std::string& interfaceName, int slot, const void* object) = 0;
  // What an operation writes into its output argument at argumentIndex (0-based): a wide buffer
  // receives the UTF-8 text widened (cut to the capacity); a wchar_t*& or unsigned char*& is
  // pointed at a copy kept until Clear; a char*& JSON text receives a new[] copy that the caller
  // releases when the operation reports success, and a copy kept until Clear when it fails;
  // an integer or enumeration reference receives the decimal value; a std::wstring& is assigned.
  virtual void SetOutArgument(const std::string& interfaceName, int slot, int argumentIndex,
                              const std::string& value) = 0;
  // The operation sleeps this long after recording the call, before it answers.
  virtual void SetDelayMilliseconds(const std::string& interfaceName, int slot, int milliseconds) = 0;
  // Whether the factory (or, for "ISSOClientFactory", the entry point) hands out the interface.
  virtual void SetOffered(const std::string& interfaceName, bool offered) = 0;
  virtual bool IsOffered(const std::string& interfaceName) = 0;
  // Any other value a plug-in interface needs to take from a test, keyed by name.
  virtual void SetValue(const std::string& key, const std::string& value) = 0;
  virtual std::string Value(const std::string& key) = 0;

  virtual ~Recorder() {}
};

// The plug-in exports this; tests find it with dlsym.
extern "C" typedef Recorder* (*QzSSOTestRecorderFunction)();
#define QZSSO_TEST_RECORDER_SYMBOL "QzSSOTestRecorder"

namespace recording {

inline std::string Utf8(const std::wstring& text) {
  std::string utf8;
  for (wchar_t wide : text) {
    const std::uint32_t code = static_cast<std::uint32_t>(wide);
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (code >> 18));
      utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

// Enough UTF-8 decoding for scripted texts; malformed input is the test's own mistake.
inline std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  for (std::size_t index = 0; index < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[index]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int more = 1; more <= extra && index + more < utf8.size(); ++more) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[index + more]) & 0x3F);
    }
    wide += static_cast<wchar_t>(code);
    index += 1 + extra;
  }
  return wide;
}

inline std::string Text(const wchar_t* text) { return text == nullptr ? "<null>" : "\"" + Utf8(text) + "\""; }
inline std::string Text(const char* text) { return text == nullptr ? "<null>" : "\"" + std::string(text) + "\""; }

// Buffers, references and objects are printed by address: the test sees that its own object
// arrived, not a copy.
inline std::string Address(const void* pointer) {
  if (pointer == nullptr) return "<null>";
  char printed[32];
  std::snprintf(printed, sizeof printed, "@%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
  return printed;
}

template <typename Function>
std::string FunctionAddress(Function function) {
  if (function == nullptr) return "<null>";
  char printed[32];
  std::snprintf(printed, sizeof printed, "fn@%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(function)));
  return printed;
}

inline std::string Flag(bool flag) { return flag ? "true" : "false"; }
inline std::string Number(long long number) { return std::to_string(number); }

}  // namespace recording
