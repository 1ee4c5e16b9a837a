// A host of the installed package: every value type and JSON function, reached through the umbrella
// header alone. Prints where the library was loaded from; exits non-zero on the first wrong answer count.
#include <QzSSOServices/QzSSOServices.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

namespace {

using Quenthal::WebServices::IRsaCryptor;
using Quenthal::WebServices::NetworkCookie;
using Quenthal::WebServices::NetworkCookieJar;
using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::OAuth2TokenType;
using Quenthal::WebServices::WebServicesConfiguration;

// Both counters are changed by Expect alone and read once in main, after the last check. No object
// passes from one Check function to another, so these totals are the only state they share.
int gChecks = 0;
int gFailures = 0;

// Records one answer and returns either way, so a failure doesn't stop the checks after it. Where
// a call sits in a loop, each row prints the same text, and the message alone does not tell which
// row failed.
void Expect(bool condition, const char* what) {
  ++gChecks;
  if (!condition) {
    ++gFailures;
    std::fprintf(stderr, "FAILED: %s\n", what);
  }
}

// Reads a wide text through a GetX(buffer, size) accessor: asks for the length, then copies.
template <typename Getter>
std::wstring CopyOutWide(Getter get) {
  // A null buffer asks for the length without the terminator, hence the one extra element
  // allocated below.
  int length = get(nullptr, 0);
  if (length < 0) return L"<negative length>";
  // The '#' filler makes characters the getter counted but never wrote show up in the comparison.
  // The extra element also keeps the buffer non-null for an empty text, so the second call is a
  // copy and not another length query.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'#');
  int copied = get(buffer.data(), length + 1);
  // The returned count, not a terminator, sets the length of the result. The getter must therefore
  // never report more than the size it was given.
  return std::wstring(buffer.data(), static_cast<std::size_t>(copied < 0 ? 0 : copied));
}

// The byte counterpart of CopyOutWide. Using the returned count matters more here, because a byte
// getter may fill the buffer completely and leave no terminator, as CheckCookies shows with a
// three-byte name.
template <typename Getter>
std::string CopyOutBytes(Getter get) {
  int length = get(nullptr, 0);
  if (length < 0) return "<negative length>";
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '#');
  int copied = get(buffer.data(), length + 1);
  return std::string(buffer.data(), static_cast<std::size_t>(copied < 0 ? 0 : copied));
}

// Parses with JsonCpp directly, so that text written by the library is judged by an independent
// reader. The parser's messages are dropped; the caller sees only success or failure.
bool ParseJson(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  // newCharReader hands over ownership of a raw pointer, which the unique_ptr releases.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// Lets the checks use plain numbers as token types, without relying on the names of enumerators.
OAuth2TokenType TokenType(int value) { return static_cast<OAuth2TokenType>(value); }

std::wstring ScopeOf(const OAuth2TokenSpec& spec) {
  return CopyOutWide([&](wchar_t* buffer, int size) { return spec.GetScope(buffer, size); });
}

void CheckConfiguration() {
  // One row ties a setter and its getter, as member pointers, to the text they should carry. A new
  // text property needs only a new row. The scope row keeps its odd blanks on purpose: a
  // configuration must return it exactly as set, whereas OAuth2TokenSpec normalises.
  struct TextProperty {
    void (WebServicesConfiguration::*set)(const wchar_t*);
    int (WebServicesConfiguration::*get)(wchar_t*, int) const;
    const wchar_t* value;
  };
  using C = WebServicesConfiguration;
  // Distinct values catch accessors that share or swap fields.
  const TextProperty kProperties[] = {
      {&C::SetConsumerKey, &C::GetConsumerKey, L"consumer key"},
      {&C::SetConsumerSecret, &C::GetConsumerSecret, L"consumer secret"},
      {&C::SetProductLineCode, &C::GetProductLineCode, L"PLC01"},
      {&C::SetUPIRelease, &C::GetUPIRelease, L"release 2024"},
      {&C::SetUPIMaster, &C::GetUPIMaster, L"master"},
      {&C::SetUPIBuild, &C::GetUPIBuild, L"build 1801"},
      {&C::SetFeatureName, &C::GetFeatureName, L"feature"},
      {&C::SetFeatureVersion, &C::GetFeatureVersion, L"1.2.3"},
      {&C::SetOAuth2ConsumerKey, &C::GetOAuth2ConsumerKey, L"oauth2 key"},
      {&C::SetOAuth2ConsumerSecret, &C::GetOAuth2ConsumerSecret, L"oauth2 secret"},
      {&C::SetOAuth2AccessTokenScope, &C::GetOAuth2AccessTokenScope, L"  b  a "},
  };

  WebServicesConfiguration configuration;
  Expect(configuration.GetServer() == 0, "a new configuration talks to server 0");
  // Each text is checked for emptiness just before it is set, so a setter that also writes into a
  // later row's field is caught here. Reading back waits until all rows are set, which exposes an
  // earlier field overwritten by a later setter.
  for (const TextProperty& property : kProperties) {
    Expect((configuration.*property.get)(nullptr, 0) == 0, "a new configuration has empty texts");
    (configuration.*property.set)(property.value);
  }
  configuration.SetServer(static_cast<Quenthal::WebServices::Server>(2));
  configuration.SetCIPUserId(L"ignored");

  // The copy is made after all setters have run, and the values are read from it first, so this
  // loop tests the setters and the copy constructor together.
  WebServicesConfiguration copy(configuration);
  for (const TextProperty& property : kProperties) {
    std::wstring read = CopyOutWide([&](wchar_t* buffer, int size) { return (copy.*property.get)(buffer, size); });
    Expect(read == property.value, "every configuration text reads back as it was set, in a copy");
    (copy.*property.set)(L"changed");
    // Reads the source after the copy's same property became "changed"; storage shared between the
    // two objects would show that text here.
    read = CopyOutWide([&](wchar_t* buffer, int size) { return (configuration.*property.get)(buffer, size); });
    Expect(read == property.value, "changing a copy leaves the source unchanged");
  }
  Expect(copy.GetServer() == 2, "the server travels with a copy");
  Expect(configuration.GetCIPUserId(nullptr, 0) == 0, "the CIP user identifier is never kept");

  wchar_t small[3] = {L'x', L'x', L'x'};
  // "PLC01" has five characters, but a size of 3 leaves room for two and the terminator, so the
  // result is "PL" and the count 2.
  Expect(configuration.GetProductLineCode(small, 3) == 2 && std::wcscmp(small, L"PL") == 0,
         "a text getter truncates to the buffer and terminates");
  // Relies on the 'P' left by the previous call. It also shows that a null buffer, not a size of
  // 0, is what asks for the length: with a real buffer the answer is 0.
  Expect(configuration.GetProductLineCode(small, 0) == 0 && small[0] == L'P', "a size of 0 writes nothing");

  // Built empty first and assigned on a separate line, because initialising it from the source
  // would run the copy constructor instead of the assignment operator.
  WebServicesConfiguration assigned;
  assigned = configuration;
  Expect(CopyOutWide([&](wchar_t* b, int s) { return assigned.GetUPIBuild(b, s); }) == L"build 1801",
         "assignment copies the texts");
}

void CheckTokenSpecAndToken() {
  OAuth2TokenSpec spec(TokenType(3), L"  write  read ");
  Expect(ScopeOf(spec) == L"read write", "a scope is normalised: trimmed, split, sorted");
  // "read" and "write" joined by one blank make 4 + 1 + 5 = 10; the terminator is not counted.
  Expect(spec.GetScope(nullptr, 0) == 10, "the normalised scope has 10 characters");
  Expect(spec.GetType() == 3, "the type is kept");
  Expect(spec == OAuth2TokenSpec(TokenType(3), L"READ Write"), "scopes compare without regard to case");
  Expect(spec != OAuth2TokenSpec(TokenType(2), L"read write"), "specifications of other types differ");
  OAuth2TokenSpec changed(spec);
  Expect(changed.SetType(TokenType(7)) && changed.GetType() == 7 && spec.GetType() == 3,
         "SetType changes only the copy");
  Expect(changed.SetScope(L"c b a") && ScopeOf(changed) == L"a b c", "SetScope normalises");

  OAuth2Token empty;
  // GetToken without arguments must return a real empty string for a default token, since wcscmp
  // cannot take null.
  Expect(!empty.IsValid() && empty.GetTokenSize() == 0 && std::wcscmp(empty.GetToken(), L"") == 0,
         "a default token is empty and not valid");

  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, L"abcde", spec);
  Expect(token.IsValid() && token.GetTokenSize() == 5 && std::wcscmp(token.GetToken(), L"abcde") == 0,
         "Initialize fills the token");
  Expect(token.GetSpec() == spec, "the token keeps its specification");
  // Five characters and a terminator need exactly six elements, so sizes 5 and 6 test both sides
  // of the limit. Unlike the configuration getters, this one never truncates: when the token
  // doesn't fit it returns 0 and leaves an empty text.
  wchar_t buffer[6] = {L'x', L'x', L'x', L'x', L'x', L'x'};
  Expect(token.GetToken(buffer, 5) == 0 && buffer[0] == L'\0', "a token that does not fit is not copied at all");
  Expect(token.GetToken(buffer, 6) == 5 && std::wcscmp(buffer, L"abcde") == 0, "a token that fits is copied");

  OAuth2Token copy(token);
  Expect(copy == token, "a copied token is equal");
  OAuth2Token other;
  // The specification is the same as the first token's, so only the letter case of the text can
  // make the two differ. Scopes, by contrast, compare equal across case.
  SSOServicesPrivate::Initialize(other, L"ABCDE", spec);
  Expect(other != token, "token texts compare with their case");
}

void CheckCookies() {
  NetworkCookie cookie;
  cookie.SetName("SID");
  cookie.SetValue("v1");
  cookie.SetDomain(L".example.com");
  cookie.SetPath(L"/");
  cookie.SetSecure(true);
  cookie.SetHttpOnly(false);
  cookie.SetExpiryDate(42);

  char name[3] = {'x', 'x', 'x'};
  Expect(cookie.GetName(nullptr, 0) == 3, "the name's length is its byte count");
  // Byte getters add no terminator when the text fills the buffer: "SID" in three bytes returns 3.
  // Callers must use the count and not treat the buffer as a C string.
  Expect(cookie.GetName(name, 3) == 3 && name[0] == 'S' && name[2] == 'D', "a name as long as the buffer fills it");

  NetworkCookieJar jar;
  Expect(jar.AddCookie(cookie) && jar.AddCookie(cookie) && jar.GetCookieCount() == 2, "the jar keeps duplicates");
  // Changed only after both adds, so a jar that referred to the caller's object would return the
  // new value below.
  cookie.SetValue("changed later");
  NetworkCookie stored = jar.GetCookie(1);
  Expect(CopyOutBytes([&](char* b, int s) { return stored.GetValue(b, s); }) == "v1",
         "the jar holds its own copy of a cookie");
  Expect(CopyOutWide([&](wchar_t* b, int s) { return stored.GetDomain(b, s); }) == L".example.com" &&
             stored.IsSecure() && !stored.IsHttpOnly() && stored.GetExpiryDate() == 42,
         "every field of a stored cookie survives");
  // Indexes start at 0, so with two cookies 2 is the first one outside.
  NetworkCookie outside = jar.GetCookie(2);
  Expect(outside.GetName(nullptr, 0) == 0 && !outside.IsSecure() && outside.GetExpiryDate() == 0,
         "an index outside the jar gives a default cookie");
  jar.DeleteAll();
  Expect(jar.GetCookieCount() == 0 && stored.GetName(nullptr, 0) == 3, "DeleteAll empties the jar, not the copies");
}

// Flips the case of ASCII letters, so that the encrypted form of a token is predictable, and
// records which of its operations the library called.
class CaseFlipCryptor : public IRsaCryptor {
 public:
  // This method and the two reserved ones leave no trace in mCalls, so calls to them do not affect
  // the comparison in CheckTokenJson.
  int GetBlockSize() override { return 64; }
  void Reserved3() override {}
  void Reserved4() override {}
  bool EncryptBlock(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                    std::uint64_t& outputLength) override {
    // The name is recorded before Flip runs, so a refused call is recorded too. The trailing blank
    // separates the names and is part of the expected strings.
    mCalls += "EncryptBlock ";
    return Flip(input, inputLength, output, outputCapacity, outputLength);
  }
  bool DecryptBlock(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                    std::uint64_t& outputLength) override {
    mCalls += "DecryptBlock ";
    return Flip(input, inputLength, output, outputCapacity, outputLength);
  }
  bool EncryptData(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                   std::uint64_t& outputLength) override {
    mCalls += "EncryptData ";
    return Flip(input, inputLength, output, outputCapacity, outputLength);
  }
  bool DecryptData(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                   std::uint64_t& outputLength) override {
    mCalls += "DecryptData ";
    return Flip(input, inputLength, output, outputCapacity, outputLength);
  }

  // Names of the operations called, in order. It is public so that CheckTokenJson can read it
  // after the library has used the cryptor.
  std::string mCalls;

 private:
  // Toggling bit 0x20 turns 'a' (0x61) into 'A' (0x41) and back again, so the same routine serves
  // for encryption and decryption. On refusal neither the output nor outputLength is touched.
  static bool Flip(const unsigned char* input, std::uint64_t inputLength, unsigned char* output, int outputCapacity,
                   std::uint64_t& outputLength) {
    // The negative test must come first: cast to an unsigned 64-bit number, a capacity of -1 would
    // become huge and admit any input.
    if (outputCapacity < 0 || inputLength > static_cast<std::uint64_t>(outputCapacity)) return false;
    for (std::uint64_t index = 0; index < inputLength; ++index) {
      output[index] = static_cast<unsigned char>(input[index] ^ 0x20u);
    }
    outputLength = inputLength;
    return true;
  }
};

void CheckTokenJson() {
  const OAuth2TokenSpec spec(TokenType(3), L"write read");

  Json::Value specValue;
  Expect(SSOServicesPrivate::OAuth2TokenSpecToJson(spec, specValue), "a specification writes to a JSON value");
  // The size must be read first, because operator[] on a non-const Json::Value adds a null member
  // when the name is missing. The isBool test is needed as well, since a missing member would also
  // read as false through asBool.
  Expect(specValue.size() == 3 && specValue["type"].asInt() == 3 && specValue["scope"].asString() == "read write" &&
             specValue["legacy"].isBool() && !specValue["legacy"].asBool(),
         "the specification's members are type, scope and legacy");
  OAuth2TokenSpec fromValue;
  Expect(SSOServicesPrivate::JsonToOAuth2TokenSpec(specValue, fromValue) && fromValue == spec,
         "a specification reads back from its JSON value");

  std::string specText;
  Expect(SSOServicesPrivate::OAuth2TokenSpecToJson(spec, specText) && !specText.empty(),
         "a specification writes to JSON text");
  OAuth2TokenSpec fromText;
  Expect(SSOServicesPrivate::JsonToOAuth2TokenSpec(specText.c_str(), fromText) && fromText == spec,
         "a specification reads back from its JSON text");
  // "null" is valid JSON but not an object, so reading must fail, and the type 5 set here must
  // still be there afterwards.
  OAuth2TokenSpec untouched(TokenType(5), L"x");
  Expect(!SSOServicesPrivate::JsonToOAuth2TokenSpec("null", untouched) && untouched.GetType() == 5,
         "the text null is no specification");
  OAuth2TokenSpec unscoped(TokenType(5), L"x");
  // The missing type replaces the earlier 5 with 0, and the scope keeps its leading blanks and its
  // b-before-a order, which SetScope would have changed to "a b".
  Expect(SSOServicesPrivate::JsonToOAuth2TokenSpec(" {\"scope\":\"  b a\"} ", unscoped) && unscoped.GetType() == 0 &&
             ScopeOf(unscoped) == L"  b a",
         "reading takes missing members as defaults and never normalises the scope");

  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, L"abcde", spec);
  Json::Value tokenValue;
  Expect(SSOServicesPrivate::OAuth2TokenToJson(token, tokenValue), "a token writes to a JSON value");
  // isMember is used for the absent name because it looks without adding anything, unlike
  // operator[].
  Expect(tokenValue["OAuth2AccessToken"].asString() == "abcde" && !tokenValue.isMember("EncryptedOAuth2AccessToken") &&
             tokenValue["OAuth2TokenSpec"]["scope"].asString() == "read write",
         "without a cryptor the token is written in plain text with its specification");
  OAuth2Token fromTokenValue;
  Expect(SSOServicesPrivate::JsonToOAuth2Token(tokenValue, fromTokenValue) && fromTokenValue == token,
         "a token reads back from its JSON value");

  // Type 1 goes through the block operations, every other type through the data operations.
  struct CryptorCase {
    int type;
    const char* expectedCalls;
  };
  const CryptorCase kCryptorCases[] = {{1, "EncryptBlock DecryptBlock "}, {3, "EncryptData DecryptData "}};
  for (const CryptorCase& row : kCryptorCases) {
    OAuth2Token secret;
    SSOServicesPrivate::Initialize(secret, L"abcde", OAuth2TokenSpec(TokenType(row.type), L"read"));
    // A fresh cryptor for each row, so that mCalls starts empty and holds only this row's
    // operations.
    auto cryptor = std::make_shared<CaseFlipCryptor>();
    std::string secretText;
    Expect(SSOServicesPrivate::OAuth2TokenToJson(secret, secretText, cryptor), "a token writes encrypted");
    Json::Value written;
    Expect(ParseJson(secretText, written), "the encrypted token text parses");
    // The cryptor turns "abcde" into "ABCDE"; in Base64, "ABC" gives "QUJD" and "DE" gives "REU=".
    Expect(written["EncryptedOAuth2AccessToken"].asString() == "QUJDREU=" && !written.isMember("OAuth2AccessToken"),
           "the encrypted token is the Base64 text of the cryptor's output, and no plain text is written");
    OAuth2Token withoutCryptor;
    Expect(!SSOServicesPrivate::JsonToOAuth2Token(secretText.c_str(), withoutCryptor),
           "an encrypted token does not read without a cryptor");
    OAuth2Token decrypted;
    Expect(SSOServicesPrivate::JsonToOAuth2Token(secretText.c_str(), decrypted, cryptor) && decrypted == secret,
           "an encrypted token reads back with the cryptor");
    // An exact match demands one encryption followed by one decryption; a repeated call or one of
    // the other pair fails it.
    Expect(cryptor->mCalls == row.expectedCalls, "the cryptor operation matches the token type");
  }
}

void CheckCookieJson() {
  NetworkCookie cookie;
  cookie.SetName("SID");
  // A letter outside ASCII tests the conversion between wide text and JSON in both directions. The
  // value and the HttpOnly flag stay unset, so their defaults are tested too.
  cookie.SetDomain(L"\u00e9xample.org");
  cookie.SetPath(L"/");
  cookie.SetSecure(true);
  cookie.SetExpiryDate(-7);

  std::string cookieText;
  Expect(SSOServicesPrivate::NetworkCookieToJson(cookie, cookieText), "a cookie writes to JSON text");
  NetworkCookie readCookie;
  Expect(SSOServicesPrivate::JsonToNetworkCookie(cookieText.c_str(), readCookie), "a cookie reads from JSON text");
  Expect(CopyOutBytes([&](char* b, int s) { return readCookie.GetName(b, s); }) == "SID" &&
             readCookie.GetValue(nullptr, 0) == 0 &&
             CopyOutWide([&](wchar_t* b, int s) { return readCookie.GetDomain(b, s); }) == L"\u00e9xample.org" &&
             CopyOutWide([&](wchar_t* b, int s) { return readCookie.GetPath(b, s); }) == L"/" &&
             readCookie.IsSecure() && !readCookie.IsHttpOnly() && readCookie.GetExpiryDate() == -7,
         "a cookie survives its JSON text field by field");

  NetworkCookieJar jar;
  jar.AddCookie(cookie);
  // The same object is reused for the second cookie; the jar's first entry keeps "SID" because the
  // jar holds copies.
  cookie.SetName("second");
  jar.AddCookie(cookie);

  Json::Value jarValue;
  Expect(SSOServicesPrivate::NetworkCookieJarToJson(jar, jarValue), "a jar writes to a JSON value");
  Expect(jarValue["Cookies"].isArray() && jarValue["Cookies"].size() == 2 &&
             jarValue["Cookies"][1]["Name"].asString() == "second",
         "the jar's cookies are written in order");
  NetworkCookieJar fromValue;
  Expect(SSOServicesPrivate::JsonToNetworkCookieJar(jarValue, fromValue) && fromValue.GetCookieCount() == 2,
         "a jar reads back from its JSON value");

  std::string jarText;
  Expect(SSOServicesPrivate::NetworkCookieJarToJson(jar, jarText), "a jar writes to JSON text");
  NetworkCookieJar fromText;
  // Five default cookies go in first so that replacing and appending give different counts: 2
  // against 7.
  for (int index = 0; index < 5; ++index) fromText.AddCookie(NetworkCookie());
  Expect(SSOServicesPrivate::JsonToNetworkCookieJar(jarText.c_str(), fromText) && fromText.GetCookieCount() == 2,
         "reading a jar replaces what it held");
  NetworkCookie second = fromText.GetCookie(1);
  Expect(CopyOutBytes([&](char* b, int s) { return second.GetName(b, s); }) == "second",
         "a jar's cookies read back in order");

  NetworkCookieJar withNull;
  Expect(SSOServicesPrivate::JsonToNetworkCookieJar("{\"Cookies\":[null]}", withNull) && withNull.GetCookieCount() == 1,
         "a null element reads as a default cookie");
  // Uses the jar filled by the previous check, whose single cookie must survive the failed read.
  Expect(!SSOServicesPrivate::JsonToNetworkCookieJar("", withNull) && withNull.GetCookieCount() == 1,
         "an empty text leaves the jar untouched");
}

// The file the dynamic loader took the library from, so that the test can tell the installed copy
// from the build tree's.
std::string LoadedLibraryFile() {
  Dl_info info{};
  // Any function defined in the library would do, but its name must not be overloaded, or the cast
  // could not pick an address.
  void* address = reinterpret_cast<void*>(&SSOServicesPrivate::JsonToNetworkCookie);
  // dladdr reports failure with 0, unlike many C calls where 0 means success.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "<unknown>";
  return info.dli_fname;
}

}  // namespace

int main() {
  std::printf("QzSSOServices loaded from %s\n", LoadedLibraryFile().c_str());
  CheckConfiguration();
  CheckTokenSpecAndToken();
  CheckCookies();
  CheckTokenJson();
  CheckCookieJson();
  std::printf("%d checks, %d failed\n", gChecks, gFailures);
  // One failed check among any number gives exit status 1; the counts themselves appear only in
  // the printed line.
  return gFailures == 0 ? 0 : 1;
}
