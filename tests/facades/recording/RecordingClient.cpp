// The recording ISSOClient: every slot records its arguments and gives the scripted answer.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "RecordingInterfaces.h"
#include "RecordingPlugin.h"

namespace recording {
namespace {

using namespace Quenthal::WebServices;

// Answers a single sign-on client's calls from a test script. Each method passes the interface
// name, its slot number and its printed arguments to Enter, and the Script that comes back
// supplies the return value and whatever is written through the caller's out parameters. No login,
// token or cache state is kept, so a setter has no effect on the matching getter unless the script
// makes them agree. The one thing remembered between calls is the address last given to
// SetConfiguration, which GetConfiguration falls back on. Overloads share a method name but not a
// slot number, so the number is what tells them apart in a record.
constexpr const char* kName = "ISSOClient";

// Casts the scripted integer straight to the enum. The number is not checked against the
// enumerators, so a script can also make a slot return a value that the enum does not name.
template <typename Enum>
Enum EnumResult(const Script& script) {
  return static_cast<Enum>(script.IntegerResult());
}

// Brings the scripted number to the int that these slots return. It has the same name as the
// Script member it calls, but takes the whole Script, so the result of Enter can be passed
// straight in.
int IntegerResult(const Script& script) { return static_cast<int>(script.IntegerResult()); }

// Keeps "nothing scripted" apart from "scripted as empty text": without a result the caller gets a
// null pointer, while an empty result still goes through KeepWide. The slots that use this return
// a raw pointer, so the text has to outlive the local Script, which is gone once the slot returns.
wchar_t* WideResult(const Script& script) { return script.hasResult ? KeepWide(script.result) : nullptr; }

class RecordingClient : public Quenthal::SSOServices::ISSOClient {
 public:
  // Returns a reference to an object that lives elsewhere, with no copy made. An object offered by
  // the script wins over the one last passed to SetConfiguration, so a test can override what the
  // caller set.
  const WebServicesConfiguration& GetConfiguration() const override {
    const Script script = Enter(kName, 2, {});
    // The scripted object arrives as an untyped pointer and is cast below without a check, so a
    // script for this slot must offer a real WebServicesConfiguration.
    const void* object = script.object != nullptr ? script.object : mLastConfiguration.load();
    // Reached when the script offers no object and SetConfiguration has not yet been called on
    // this instance. A null pointer could not be turned into a valid reference, so the process
    // stops here with a message instead of failing later in the caller.
    if (object == nullptr) {
      // A reference must refer to something; a test that asks without offering one is wrong.
      std::fprintf(stderr, "recording plug-in: no configuration scripted for ISSOClient slot 2\n");
      std::abort();
    }
    return *static_cast<const WebServicesConfiguration*>(object);
  }
  // Keeps only the address of the configuration. The caller's object must therefore stay alive for
  // as long as GetConfiguration may hand it out again, and later changes to it show through that
  // reference.
  int SetConfiguration(const WebServicesConfiguration& configuration) override {
    // Stored before the call is recorded and whatever the script answers, so a scripted error code
    // does not stop GetConfiguration from returning this object.
    mLastConfiguration = &configuration;
    return IntegerResult(Enter(kName, 3, {Address(&configuration)}));
  }
  int GetCachePath(wchar_t* buffer, int capacity) const override { return Buffer(4, buffer, capacity); }
  int GetServiceEntitlement(const wchar_t* service) override { return IntegerResult(Enter(kName, 5, {Text(service)})); }
  // The text goes back through a reference to the caller's pointer. What is recorded is the
  // address of that pointer variable, not of any text it may point to on entry.
  int GetServiceEntitlement(const wchar_t* service, wchar_t*& details) override {
    const Script script = Enter(kName, 6, {Text(service), Address(&details)});
    // The number is the zero-based position of the out parameter in the list given to Enter:
    // service is 0 and details is 1. If an argument is added to or removed from that list, the
    // index has to move with it.
    WriteWidePointer(script, 1, details);
    return IntegerResult(script);
  }
  int GetServiceEntitlementEx(const wchar_t* service, wchar_t*& details) override {
    const Script script = Enter(kName, 7, {Text(service), Address(&details)});
    WriteWidePointer(script, 1, details);
    return IntegerResult(script);
  }
  int GetServiceEntitlementEx(wchar_t*& details) override {
    const Script script = Enter(kName, 8, {Address(&details)});
    // With no service argument in front of it, details is at position 0 here, unlike in slots 6
    // and 7.
    WriteWidePointer(script, 0, details);
    return IntegerResult(script);
  }
  int GetLoginStateFile(wchar_t* buffer, int capacity) const override { return Buffer(9, buffer, capacity); }
  int GetUserName(wchar_t* buffer, int capacity) const override { return Buffer(10, buffer, capacity); }
  int GetLoginUserName(wchar_t* buffer, int capacity) const override { return Buffer(11, buffer, capacity); }
  int GetUserId(wchar_t* buffer, int capacity) const override { return Buffer(12, buffer, capacity); }
  int GetUserEmail(wchar_t* buffer, int capacity) const override { return Buffer(13, buffer, capacity); }
  int GetUserFirstName(wchar_t* buffer, int capacity) const override { return Buffer(14, buffer, capacity); }
  int GetUserLastName(wchar_t* buffer, int capacity) const override { return Buffer(15, buffer, capacity); }
  int GetUserInfo(wchar_t*& userInfo) override {
    const Script script = Enter(kName, 16, {Address(&userInfo)});
    WriteWidePointer(script, 0, userInfo);
    return IntegerResult(script);
  }
  bool IsTokenAvailable() const override { return Enter(kName, 17, {}).FlagResult(); }
  int GetAccessToken(wchar_t* buffer, int capacity) override { return Buffer(18, buffer, capacity); }
  // Does not go through Buffer because the record must also show the refresh flag. The buffer is
  // still the first argument, so its script position stays 0.
  int GetAccessToken(wchar_t* buffer, int capacity, bool refresh) override {
    const Script script = Enter(kName, 19, {Address(buffer), Number(capacity), Flag(refresh)});
    WriteWide(script, 0, buffer, capacity);
    return IntegerResult(script);
  }
  bool IsCacheEnabled(CacheType cacheType) const override { return Enter(kName, 20, {Number(cacheType)}).FlagResult(); }
  void EnableCache(CacheType cacheType, bool enable) override { Enter(kName, 21, {Number(cacheType), Flag(enable)}); }
  bool IsCacheAvailable(CacheType cacheType) const override {
    return Enter(kName, 22, {Number(cacheType)}).FlagResult();
  }
  void InvalidateCache(CacheType cacheType) override { Enter(kName, 23, {Number(cacheType)}); }
  int GetLoginCookie(unsigned char*& cookie) override {
    const Script script = Enter(kName, 24, {Address(&cookie)});
    // The cookie is bytes rather than wide text, hence a different writer from the one in
    // GetUserInfo, though the position is again 0.
    WriteBytesPointer(script, 0, cookie);
    return IntegerResult(script);
  }
  bool IsLoggedIn() const override { return Enter(kName, 25, {}).FlagResult(); }
  int GetTokenExpiryDate() const override { return IntegerResult(Enter(kName, 26, {})); }
  bool IsTokenExpired() const override { return Enter(kName, 27, {}).FlagResult(); }
  int GetLoginExpiryDate() const override { return IntegerResult(Enter(kName, 28, {})); }
  bool IsLoginExpired() const override { return Enter(kName, 29, {}).FlagResult(); }
  bool IsLoginValid() const override { return Enter(kName, 30, {}).FlagResult(); }
  int RefreshToken(bool force) override { return IntegerResult(Enter(kName, 31, {Flag(force)})); }
  // The request is not signed: the returned text is the scripted one, or null when there is none.
  // Parameters are recorded as the address of the array and a count, so their names and values do
  // not appear in the record, and the callback is recorded but not called.
  wchar_t* SignRequest(const wchar_t* url, const RequestParam* params, int paramCount, HttpMethod method,
                       ParsingMode parsingMode, const wchar_t* body, const wchar_t* contentType,
                       WebServicesCallback callback) override {
    return WideResult(Enter(kName, 32,
                            {Text(url), Address(params), Number(paramCount), Number(method), Number(parsingMode),
                             Text(body), Text(contentType), FunctionAddress(callback)}));
  }
  wchar_t* SignUrlForBrowser(const wchar_t* url, bool includeToken, WebServicesCallback callback) override {
    return WideResult(Enter(kName, 33, {Text(url), Flag(includeToken), FunctionAddress(callback)}));
  }
  Server GetServer() const override { return EnumResult<Server>(Enter(kName, 34, {})); }
  int SetServer(Server server) override { return IntegerResult(Enter(kName, 35, {Number(server)})); }
  int GetUrl(WebServicesUrlCode code, wchar_t* buffer, int capacity) const override {
    const Script script = Enter(kName, 36, {Number(code), Address(buffer), Number(capacity)});
    // The URL code comes first in the list, so the buffer is at position 1. Buffer always writes
    // position 0 and could not serve this slot.
    WriteWide(script, 1, buffer, capacity);
    return IntegerResult(script);
  }
  void Reserved37() override { Enter(kName, 37, {}); }
  int InitiateLogin(wchar_t* buffer, int capacity) override { return Buffer(38, buffer, capacity); }
  // Has three outputs besides the return value, each scripted on its own by position: buffer 0,
  // error 2 and detail 3. Position 1 is the capacity, which is an input.
  int InitiateLogin(wchar_t* buffer, int capacity, LoginError& error, int& detail) override {
    const Script script = Enter(kName, 39, {Address(buffer), Number(capacity), Address(&error), Address(&detail)});
    WriteWide(script, 0, buffer, capacity);
    WriteInteger(script, 2, error);
    WriteInteger(script, 3, detail);
    return IntegerResult(script);
  }
  int InitiateLogin(const wchar_t* request, int requestLength, wchar_t* buffer, int capacity, LoginError& error,
                    int& detail) override {
    const Script script = Enter(
        kName, 40,
        {Text(request), Number(requestLength), Address(buffer), Number(capacity), Address(&error), Address(&detail)});
    // The request and its length take positions 0 and 1, which moves each output up by two against
    // slot 39: buffer 2, error 4, detail 5.
    WriteWide(script, 2, buffer, capacity);
    WriteInteger(script, 4, error);
    WriteInteger(script, 5, detail);
    return IntegerResult(script);
  }
  int CompleteLogin() override { return IntegerResult(Enter(kName, 41, {})); }
  int RestoreLogin() override { return IntegerResult(Enter(kName, 42, {})); }
  int Logout() override { return IntegerResult(Enter(kName, 43, {})); }
  // The observer's address is recorded but not kept, so DispatchEvent has nobody to notify and a
  // test that wants an event must call its observer itself.
  void AddObserver(IWebServicesObserver* observer) override { Enter(kName, 44, {Address(observer)}); }
  void RemoveObserver(IWebServicesObserver* observer) override { Enter(kName, 45, {Address(observer)}); }
  int GetProxyAuthenticationDialogText(wchar_t* title, int titleCapacity, wchar_t* message,
                                       int messageCapacity) override {
    const Script script =
        Enter(kName, 46, {Address(title), Number(titleCapacity), Address(message), Number(messageCapacity)});
    // Each text is followed by its capacity in the list, so the two buffers are at positions 0 and
    // 2, and each is written against its own capacity.
    WriteWide(script, 0, title, titleCapacity);
    WriteWide(script, 2, message, messageCapacity);
    return IntegerResult(script);
  }
  // The texts are recorded and then dropped. Slot 46 does not give them back; it answers from its
  // own script.
  void SetProxyAuthenticationDialogText(const wchar_t* title, const wchar_t* message) override {
    Enter(kName, 47, {Text(title), Text(message)});
  }
  bool HasProxyAuthentication(const wchar_t* host, int port) override {
    return Enter(kName, 48, {Text(host), Number(port)}).FlagResult();
  }
  int GetProxyAuthentication(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                             int passwordCapacity, WebServicesCallback callback) override {
    const Script script = Enter(kName, 49,
                                {Text(host), Number(port), Address(user), Number(userCapacity), Address(password),
                                 Number(passwordCapacity), FunctionAddress(callback)});
    // Host and port are positions 0 and 1, so the user name is scripted at 2 and the password at
    // 4, with their capacities at 3 and 5.
    WriteWide(script, 2, user, userCapacity);
    WriteWide(script, 4, password, passwordCapacity);
    return IntegerResult(script);
  }
  int SetProxyAuthentication(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                             WebServicesCallback callback) override {
    return IntegerResult(
        Enter(kName, 50, {Text(host), Number(port), Text(user), Text(password), FunctionAddress(callback)}));
  }
  void Reserved51() override { Enter(kName, 51, {}); }
  bool HasProxyInfo() const override { return Enter(kName, 52, {}).FlagResult(); }
  int ClearProxyInfo() override { return IntegerResult(Enter(kName, 53, {})); }
  bool IsOAuth2Enabled() const override { return Enter(kName, 54, {}).FlagResult(); }
  int EnableOAuth2(bool enable) override { return IntegerResult(Enter(kName, 55, {Flag(enable)})); }
  int GetOAuth2AccessToken(wchar_t* buffer, int capacity, WebServicesCallback callback, bool refresh) override {
    const Script script =
        Enter(kName, 56, {Address(buffer), Number(capacity), FunctionAddress(callback), Flag(refresh)});
    WriteWide(script, 0, buffer, capacity);
    return IntegerResult(script);
  }
  int RefreshOAuth2Token(bool force) override { return IntegerResult(Enter(kName, 57, {Flag(force)})); }
  bool IsOAuth2TokenExpired() const override { return Enter(kName, 58, {}).FlagResult(); }
  int GetOAuth2TokenExpiryDate() const override { return IntegerResult(Enter(kName, 59, {})); }
  bool IsOAuth2TokenAvailable() const override { return Enter(kName, 60, {}).FlagResult(); }
  bool IsSSOEnabledForAllUsers() const override { return Enter(kName, 61, {}).FlagResult(); }
  int GetLdapDomainKey(wchar_t* buffer, int capacity) override { return Buffer(62, buffer, capacity); }
  int DispatchEvent() override { return IntegerResult(Enter(kName, 63, {})); }
  bool HasEvent() const override { return Enter(kName, 64, {}).FlagResult(); }
  int InitiateLogin(const wchar_t* request, wchar_t* buffer, int capacity, LoginErrorEx& error, int& detail) override {
    const Script script =
        Enter(kName, 65, {Text(request), Address(buffer), Number(capacity), Address(&error), Address(&detail)});
    // This overload takes no request length, so its outputs sit one position lower than in slot
    // 40: buffer 1, error 3, detail 4.
    WriteWide(script, 1, buffer, capacity);
    WriteInteger(script, 3, error);
    WriteInteger(script, 4, detail);
    return IntegerResult(script);
  }
  int EnableOAuth2(const char* tokenSpecJson) override {
    return IntegerResult(Enter(kName, 66, {Text(tokenSpecJson)}));
  }
  int DisableOAuth2() override { return IntegerResult(Enter(kName, 67, {})); }
  // Unlike slot 56, this returns a flag rather than an integer code and hands the token back as
  // narrow JSON text through a pointer.
  bool GetOAuth2AccessToken(const char* tokenSpecJson, char*& tokenJson, WebServicesCallback callback,
                            bool refresh) override {
    const Script script =
        Enter(kName, 68, {Text(tokenSpecJson), Address(&tokenJson), FunctionAddress(callback), Flag(refresh)});
    // The flag that is returned is also passed to the writer, so the JSON output and the return
    // value follow from the same scripted answer.
    WriteJsonText(script, 1, tokenJson, script.FlagResult());
    return script.FlagResult();
  }
  int RefreshOAuth2Token(const char* tokenSpecJson, bool force) override {
    return IntegerResult(Enter(kName, 69, {Text(tokenSpecJson), Flag(force)}));
  }
  bool IsOAuth2TokenExpired(const char* tokenSpecJson) const override {
    return Enter(kName, 70, {Text(tokenSpecJson)}).FlagResult();
  }
  int GetOAuth2TokenExpiryDate(const char* tokenSpecJson) const override {
    return IntegerResult(Enter(kName, 71, {Text(tokenSpecJson)}));
  }
  bool IsOAuth2TokenAvailable(const char* tokenSpecJson) const override {
    return Enter(kName, 72, {Text(tokenSpecJson)}).FlagResult();
  }
  bool InitiateLogout(wchar_t* buffer, int capacity, char*& cookieJarJson, WebServicesCallback callback) override {
    // The buffer's first character is printed: the library sets it to NUL before asking.
    const Script script = Enter(kName, 73,
                                {Address(buffer), Number(capacity), Address(&cookieJarJson), FunctionAddress(callback),
                                 buffer != nullptr && buffer[0] == L'\0' ? "empty" : "not empty"});
    // Must come after Enter: the record says whether the buffer was empty on arrival, and this
    // write may replace its first character. A null buffer is recorded as "not empty", because the
    // null test fails before the character is read.
    WriteWide(script, 0, buffer, capacity);
    WriteJsonText(script, 2, cookieJarJson, script.FlagResult());
    return script.FlagResult();
  }
  int CompleteLogout() override { return IntegerResult(Enter(kName, 74, {})); }
  int CompleteLogin(const char* cookieJarJson) override {
    return IntegerResult(Enter(kName, 75, {Text(cookieJarJson)}));
  }

 private:
  // The shape shared by the slots that take a buffer and its capacity, and nothing else.
  int Buffer(int slot, wchar_t* buffer, int capacity) const {
    const Script script = Enter(kName, slot, {Address(buffer), Number(capacity)});
    WriteWide(script, 0, buffer, capacity);
    return IntegerResult(script);
  }

  // Address last given to SetConfiguration, null until then, and not owned. Being atomic, it can
  // be set and read from different threads, but that covers the pointer alone and not the object
  // behind it.
  std::atomic<const void*> mLastConfiguration{nullptr};
};

}  // namespace

// Makes a new client with no remembered configuration on each call. Callers that need
// SetConfiguration and GetConfiguration to agree must hold on to one instance.
std::shared_ptr<Quenthal::SSOServices::ISSOClient> MakeRecordingClient() { return std::make_shared<RecordingClient>(); }

}  // namespace recording
