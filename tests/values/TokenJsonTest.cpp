// The JSON form of tokens: plain, or encrypted through the host's cryptor and Base64-encoded.
#include <QzSSOServices/SSOServicesPrivate.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "values/RecordingCryptor.h"
#include "values/ValueText.h"

namespace {

using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::OAuth2TokenType;
using SSOServicesPrivate::JsonToOAuth2Token;
using SSOServicesPrivate::OAuth2TokenToJson;
using ValueText::ScopeOf;

// Checks the writing of OAuth2 tokens to JSON and the reading back, with and without a cryptor.
// The helpers build tokens from a bare type number, a text and a scope. Each test gets its own
// target token and recording cryptor, usually writes a token, inspects the JSON and the recorded
// calls, then reads into the target. The target starts with a different text, type and scope, so
// what a reading changed and what it left alone both show.
OAuth2TokenType Type(int value) { return static_cast<OAuth2TokenType>(value); }

OAuth2Token MakeToken(const std::wstring& text, int type, const wchar_t* scope = L"read") {
  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, text, OAuth2TokenSpec(Type(type), scope));
  return token;
}

class TokenJsonTest : public testing::Test {
 protected:
  // A token whose text and specification differ from everything the documents below hold.
  OAuth2Token mTarget = MakeToken(L"previous", 9, L"old");
  // GoogleTest builds a new fixture for each test, so recorded calls, the failure switch and the
  // block size never carry over from another test.
  std::shared_ptr<RecordingCryptor> mCryptor = std::make_shared<RecordingCryptor>();
};

TEST_F(TokenJsonTest, WithoutCryptorTheTextIsWrittenPlain) {
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"abc", 2), json));
  // Count the members before looking any up: operator[] on a non-const Json::Value inserts a null
  // member for an unknown key, which would change the size.
  EXPECT_EQ(2u, json.size());
  EXPECT_EQ(Json::Value("abc"), json["OAuth2AccessToken"]);
  EXPECT_FALSE(json.isMember("EncryptedOAuth2AccessToken"));
  EXPECT_EQ(Json::Value(2), json["OAuth2TokenSpec"]["type"]);
  EXPECT_EQ(Json::Value("read"), json["OAuth2TokenSpec"]["scope"]);

  ASSERT_TRUE(JsonToOAuth2Token(json, mTarget));
  EXPECT_EQ(MakeToken(L"abc", 2), mTarget);
}

// The characters take two, three and four bytes in UTF-8, so each multi-byte length passes
// through. The output string starts as "stale" because a writer that appended to it would give
// text that no longer parses.
TEST_F(TokenJsonTest, TextFormRoundTripsNonAsciiText) {
  std::string text = "stale";
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"t\u00f6k\u20ac\U0001F600", 1), text));
  ASSERT_TRUE(JsonToOAuth2Token(text.c_str(), mTarget));
  EXPECT_EQ(MakeToken(L"t\u00f6k\u20ac\U0001F600", 1), mTarget);
}

TEST_F(TokenJsonTest, TypeOneGoesThroughTheBlockOperationsWithBlockSizePlusOne) {
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"abc", 1), json, mCryptor));
  ASSERT_EQ(1u, mCryptor->mCalls.size());
  EXPECT_EQ("EncryptBlock", mCryptor->mCalls[0].operation);
  EXPECT_EQ("abc", mCryptor->mCalls[0].input);
  // The capacity is the cryptor's block size plus one: 256 + 1.
  EXPECT_EQ(257, mCryptor->mCalls[0].capacity);
  // The XOR with 0x5A turns 61 62 63 into 3B 38 39, and these three bytes make exactly four Base64
  // characters without padding.
  EXPECT_EQ(Json::Value("Ozg5"), json["EncryptedOAuth2AccessToken"]);
  EXPECT_FALSE(json.isMember("OAuth2AccessToken"));
  EXPECT_EQ(Json::Value(1), json["OAuth2TokenSpec"]["type"]);

  mCryptor->mCalls.clear();
  // Changing the block size between writing and reading shows that decryption asks the cryptor
  // again: the room becomes 16 + 1, not the earlier 257.
  mCryptor->mBlockSize = 16;
  ASSERT_TRUE(JsonToOAuth2Token(json, mTarget, mCryptor));
  ASSERT_EQ(1u, mCryptor->mCalls.size());
  EXPECT_EQ("DecryptBlock", mCryptor->mCalls[0].operation);
  EXPECT_EQ(RecordingCryptor::Xor("abc"), mCryptor->mCalls[0].input);
  EXPECT_EQ(17, mCryptor->mCalls[0].capacity);
  EXPECT_EQ(MakeToken(L"abc", 1), mTarget);
}

TEST_F(TokenJsonTest, OtherTypesGoThroughTheDataOperations) {
  // Ten UTF-8 bytes are offered twice their length; decryption gets the cipher's length.
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"0123456789", 2), json, mCryptor));
  ASSERT_EQ(1u, mCryptor->mCalls.size());
  EXPECT_EQ("EncryptData", mCryptor->mCalls[0].operation);
  EXPECT_EQ(20, mCryptor->mCalls[0].capacity);
  EXPECT_EQ(Json::Value("amnrvY3giW3jQj=="), json["EncryptedOAuth2AccessToken"]);
  // Only the block operations depend on the block size, so for type 2 it must not even be queried.
  EXPECT_EQ(0, mCryptor->mBlockSizeQueries);

  ASSERT_TRUE(JsonToOAuth2Token(json, mTarget, mCryptor));
  // The calls were not cleared here, so the decryption is the second entry.
  ASSERT_EQ(2u, mCryptor->mCalls.size());
  EXPECT_EQ("DecryptData", mCryptor->mCalls[1].operation);
  EXPECT_EQ(10, mCryptor->mCalls[1].capacity);
  EXPECT_EQ(MakeToken(L"0123456789", 2), mTarget);
}

// The text has three characters but five UTF-8 bytes, because each accented letter takes two. The
// room offered is therefore 2 * 5 = 10; counting characters would give 6.
TEST_F(TokenJsonTest, TheLengthThatCountsIsTheUtf8One) {
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"\u00e9t\u00e9", 5), json, mCryptor));
  EXPECT_EQ(10, mCryptor->mCalls.at(0).capacity);
  EXPECT_EQ(Json::Value("mfMumfM="), json["EncryptedOAuth2AccessToken"]);
  ASSERT_TRUE(JsonToOAuth2Token(json, mTarget, mCryptor));
  EXPECT_STREQ(L"\u00e9t\u00e9", mTarget.GetToken());
}

TEST_F(TokenJsonTest, OneCipherByteIsFourPaddedCharacters) {
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"x", 1), json, mCryptor));
  // 0x78 ^ 0x5A is 0x22, a single byte, so two of the four Base64 characters are padding.
  EXPECT_EQ(Json::Value("Ig=="), json["EncryptedOAuth2AccessToken"]);
}

// The specification has to be applied before the cipher is decrypted. If the target's old type
// still counted, DecryptData would be recorded instead.
TEST_F(TokenJsonTest, TheDecryptionFollowsTheTypeJustRead) {
  // The target was of type 9 (data operations); the document says type 1.
  const std::string text = R"({"OAuth2TokenSpec":{"type":1},"EncryptedOAuth2AccessToken":"KT85KD8u"})";
  ASSERT_TRUE(JsonToOAuth2Token(text.c_str(), mTarget, mCryptor));
  EXPECT_EQ("DecryptBlock", mCryptor->mCalls.at(0).operation);
  EXPECT_STREQ(L"secret", mTarget.GetToken());
}

TEST_F(TokenJsonTest, AnEmptyTextIsOfferedAnEmptyButValidBuffer) {
  Json::Value json;
  OAuth2Token empty = MakeToken(L"", 2);
  ASSERT_TRUE(OAuth2TokenToJson(empty, json, mCryptor));
  ASSERT_EQ(1u, mCryptor->mCalls.size());
  // Twice a length of zero is zero, yet the output pointer must not be null, and the cryptor is
  // still called.
  EXPECT_EQ(0, mCryptor->mCalls[0].capacity);
  EXPECT_TRUE(mCryptor->mCalls[0].outputPointerGiven);
  EXPECT_EQ(Json::Value(""), json["EncryptedOAuth2AccessToken"]);

  ASSERT_TRUE(JsonToOAuth2Token(json, mTarget, mCryptor));
  EXPECT_EQ(0, mCryptor->mCalls.at(1).capacity);
  EXPECT_TRUE(mCryptor->mCalls[1].outputPointerGiven);
  // Reading succeeded, but a token with an empty text does not count as valid.
  EXPECT_FALSE(mTarget.IsValid());
}

TEST_F(TokenJsonTest, FailingEncryptionWritesNothing) {
  mCryptor->mFail = true;
  // One type for the block operations and one for the data operations, so both paths are seen to
  // fail.
  for (const int type : {1, 2}) {
    SCOPED_TRACE(type);
    Json::Value json;
    json["keep"] = 1;
    const Json::Value before = json;
    EXPECT_FALSE(OAuth2TokenToJson(MakeToken(L"abc", type), json, mCryptor));
    // The given value must be unchanged as a whole: not even the specification may be added when
    // the encryption fails.
    EXPECT_EQ(before, json);

    std::string text = "stale";
    EXPECT_FALSE(OAuth2TokenToJson(MakeToken(L"abc", type), text, mCryptor));
    // The text form differs from the value form: on failure the output string is emptied, not
    // kept.
    EXPECT_EQ("", text);
  }
}

TEST_F(TokenJsonTest, ACryptorReportingMoreThanItsRoomFails) {
  // For "abc" the cryptor claims 3 + 300 = 303 bytes. Writing as type 1 offers 257. The reading
  // below has no specification, so the target keeps type 9 and offers DecryptData just 3. Both
  // claims exceed the room and must be refused.
  mCryptor->mOverstateOutput = 300;
  std::string text = "stale";
  EXPECT_FALSE(OAuth2TokenToJson(MakeToken(L"abc", 1), text, mCryptor));
  EXPECT_EQ("", text);
  EXPECT_FALSE(JsonToOAuth2Token(R"({"EncryptedOAuth2AccessToken":"Ozg5"})", mTarget, mCryptor));
  EXPECT_STREQ(L"previous", mTarget.GetToken());
}

TEST_F(TokenJsonTest, ANegativeBlockSizeCountsAsZero) {
  mCryptor->mBlockSize = -8;
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenToJson(MakeToken(L"x", 1), json, mCryptor));
  // The size -8 is raised to 0 before the one is added. Without that the room would be -7, which
  // the recording cryptor converts to a huge unsigned number and so would accept.
  EXPECT_EQ(1, mCryptor->mCalls.at(0).capacity);
  EXPECT_FALSE(OAuth2TokenToJson(MakeToken(L"xy", 1), json, mCryptor));  // does not fit one byte
}

// With both members present the plain one is taken, although the encrypted one is valid and would
// decrypt to "abc".
TEST_F(TokenJsonTest, APlainTextWinsAndTheCryptorStaysUnused) {
  const char* text =
      R"({"OAuth2TokenSpec":{"type":1,"scope":"s"},"OAuth2AccessToken":"plain","EncryptedOAuth2AccessToken":"Ozg5"})";
  ASSERT_TRUE(JsonToOAuth2Token(text, mTarget, mCryptor));
  EXPECT_STREQ(L"plain", mTarget.GetToken());
  EXPECT_TRUE(mCryptor->mCalls.empty());
  EXPECT_EQ(0, mCryptor->mBlockSizeQueries);
}

// The encrypted member is decoded even when a plain text would be used, so bad Base64 fails the
// reading either way. The first row has characters outside the alphabet, the second a length of
// five, which is no multiple of four.
TEST_F(TokenJsonTest, MalformedBase64FailsEvenBesideAPlainText) {
  const char* texts[] = {
      R"({"OAuth2TokenSpec":{"type":4,"scope":"new"},"OAuth2AccessToken":"plain","EncryptedOAuth2AccessToken":"*bad*"})",
      R"({"OAuth2TokenSpec":{"type":4,"scope":"new"},"EncryptedOAuth2AccessToken":"QUJDR"})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    OAuth2Token target = MakeToken(L"previous", 9, L"old");
    EXPECT_FALSE(JsonToOAuth2Token(text, target, mCryptor));
    EXPECT_STREQ(L"previous", target.GetToken());
    EXPECT_EQ(4, target.GetSpec().GetType());  // the specification was read first
    EXPECT_EQ(L"new", ScopeOf(target.GetSpec()));
  }
  EXPECT_TRUE(mCryptor->mCalls.empty());
}

// A false result does not mean an untouched target: type and scope have already been replaced when
// the missing cryptor stops the reading, and only the text is kept.
TEST_F(TokenJsonTest, WithoutPlainTextOrCryptorOnlyTheSpecIsRead) {
  const char* text = R"({"OAuth2TokenSpec":{"type":3,"scope":"  b a"},"EncryptedOAuth2AccessToken":"Ozg5"})";
  EXPECT_FALSE(JsonToOAuth2Token(text, mTarget));
  EXPECT_STREQ(L"previous", mTarget.GetToken());
  EXPECT_EQ(3, mTarget.GetSpec().GetType());
  EXPECT_EQ(L"  b a", ScopeOf(mTarget.GetSpec()));
}

TEST_F(TokenJsonTest, FailingDecryptionKeepsTheText) {
  mCryptor->mFail = true;
  EXPECT_FALSE(JsonToOAuth2Token(R"({"EncryptedOAuth2AccessToken":"Ozg5"})", mTarget, mCryptor));
  EXPECT_STREQ(L"previous", mTarget.GetToken());
  EXPECT_EQ(9, mTarget.GetSpec().GetType());  // no specification in the document: it stays
}

TEST_F(TokenJsonTest, ReadingFailuresLeaveTheTextAlone) {
  struct Row {
    const char* text;
    // Type 9 means the specification was never replaced. In the last two rows it is read before
    // the text member turns out to be of the wrong kind, so the new type stays.
    int expectedType;
  };
  const Row rows[] = {
      {nullptr, 9},
      {"", 9},
      {"null", 9},
      {"{", 9},
      {"[]", 9},
      {R"({"OAuth2TokenSpec":"x","OAuth2AccessToken":"t"})", 9},
      {R"({"OAuth2TokenSpec":{"type":5},"OAuth2AccessToken":{}})", 5},
      {R"({"OAuth2TokenSpec":{"type":6},"EncryptedOAuth2AccessToken":[1]})", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "nullptr");
    OAuth2Token target = MakeToken(L"previous", 9, L"old");
    EXPECT_FALSE(JsonToOAuth2Token(row.text, target, mCryptor));
    EXPECT_STREQ(L"previous", target.GetToken());
    EXPECT_EQ(row.expectedType, target.GetSpec().GetType());
  }
}

// A null specification is treated like a missing one and the reading goes on, whereas one of
// another kind, such as a string, fails it.
TEST_F(TokenJsonTest, AMissingOrNullSpecLeavesTheSpecAlone) {
  ASSERT_TRUE(JsonToOAuth2Token(R"({"OAuth2AccessToken":"t"})", mTarget));
  EXPECT_EQ(9, mTarget.GetSpec().GetType());
  ASSERT_TRUE(JsonToOAuth2Token(R"({"OAuth2TokenSpec":null,"OAuth2AccessToken":"u"})", mTarget));
  EXPECT_EQ(9, mTarget.GetSpec().GetType());
  EXPECT_STREQ(L"u", mTarget.GetToken());
}

TEST_F(TokenJsonTest, CharactersThatAreNotScalarValuesFailTheWriting) {
  // Unicode ends at 0x10FFFF, so this value has no UTF-8 form. The test needs a 32-bit wchar_t; in
  // 16 bits the cast would leave 0.
  const std::wstring text = std::wstring(L"ab") + static_cast<wchar_t>(0x110000);
  for (const bool withCryptor : {false, true}) {
    SCOPED_TRACE(withCryptor);
    std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor;
    if (withCryptor) {
      cryptor = mCryptor;
    }
    std::string jsonText = "stale";
    EXPECT_FALSE(OAuth2TokenToJson(MakeToken(text, 2), jsonText, cryptor));
    EXPECT_EQ("", jsonText);
    Json::Value json;
    EXPECT_FALSE(OAuth2TokenToJson(MakeToken(text, 2), json, cryptor));
    // The value is still null, so no specification was written ahead of the failing text.
    EXPECT_TRUE(json.isNull());
  }
  // The conversion to UTF-8 fails before the cryptor is reached.
  EXPECT_TRUE(mCryptor->mCalls.empty());

  // A surrogate is not a character by itself. Here the text is fine and the scope alone makes the
  // whole writing fail.
  const std::wstring badScope = std::wstring(L"s") + static_cast<wchar_t>(0xD800);
  std::string jsonText = "stale";
  EXPECT_FALSE(OAuth2TokenToJson(MakeToken(L"fine", 2, badScope.c_str()), jsonText));
  EXPECT_EQ("", jsonText);
}

}  // namespace
