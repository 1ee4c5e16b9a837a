// UTF-8 decoding and encoding, and the locale fallback taken when strict conversion is impossible.
#include <clocale>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Shared/StdUtil/StdStringUtil.h"

namespace {

using namespace Quenthal::StdUtil::StdStringUtil;

// Sets the process's locale for a scope; the library itself never does.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : mPrevious(std::setlocale(LC_ALL, nullptr)) {
    mActive = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, mPrevious.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool Active() const { return mActive; }

 private:
  std::string mPrevious;
  bool mActive = false;
};

struct DecodeCase {
  const char* label;
  std::string utf8;
  std::wstring expected;
};

TEST(Utf8ToWStringTest, DecodesWellFormedAndRefusesEverythingElse) {
  const DecodeCase cases[] = {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"inner NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"two bytes", "\xC3\xA9", L"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
      {"just below surrogates", "\xED\x9F\xBF", L"\uD7FF"},
      {"just above surrogates", "\xEE\x80\x80", L"\uE000"},
      {"byte-order mark is a character", "\xEF\xBB\xBFx", L"\uFEFFx"},
      {"overlong NUL", "\xC0\x80", L""},
      {"overlong slash", "a\xC1\xAF", L""},
      {"overlong three bytes", "\xE0\x9F\xBF", L""},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", L""},
      {"encoded high surrogate", "\xED\xA0\x80", L""},
      {"encoded low surrogate", "\xED\xBF\xBF", L""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L""},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", L""},
      {"lone continuation byte", "a\x80", L""},
      {"lead without continuation", "\xC3x", L""},
      {"cut off at the end", "ok\xE2\x82", L""},
      {"invalid byte FF", "\xFF", L""},
  };
  for (const DecodeCase& row : cases) {
    EXPECT_EQ(Utf8ToWString(row.utf8), row.expected) << row.label;
  }
}

TEST(WcharToStringTest, EncodesExactlyTheGivenCharactersIncludingNuls) {
  const std::wstring text(L"a\0\u00E9\U0001F600", 4);
  EXPECT_EQ(WcharToString(text.data(), text.size()), std::string("a\0\xC3\xA9\xF0\x9F\x98\x80", 8));
  EXPECT_EQ(WcharToString(text.data(), 1), "a");
  EXPECT_EQ(WcharToString(nullptr, 3), "");
  EXPECT_EQ(Utf8ToWString(WcharToString(text)), text);
}

TEST(WcharToStringTest, FallsBackToTheLocaleOnlyForNonScalarValues) {
  const std::wstring beyondUnicode{L'a', static_cast<wchar_t>(0x110000)};
  const std::wstring surrogate{L'a', static_cast<wchar_t>(0xD800)};
  {
    // The C locale cannot express either text: the fallback gives nothing.
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.Active());
    EXPECT_EQ(WcharToString(beyondUnicode), "");
    EXPECT_EQ(WcharToString(surrogate), "");
    EXPECT_EQ(WcharToString(std::wstring(L"\u00E9")), "\xC3\xA9") << "strict encoding needs no locale";
  }
  {
    // The system's UTF-8 locale writes values beyond U+10FFFF in the old long forms; getting
    // those bytes proves the text went through wcstombs.
    ScopedLocale locale("C.UTF-8");
    if (!locale.Active()) GTEST_SKIP() << "C.UTF-8 locale not installed";
    EXPECT_EQ(WcharToString(beyondUnicode), "a\xF4\x90\x80\x80");
  }
}

TEST(CharToWStringTest, FallsBackToTheLocaleOnlyForInvalidUtf8) {
  const std::string beyondUnicode = "a\xF4\x90\x80\x80";
  {
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.Active());
    EXPECT_EQ(CharToWString(beyondUnicode), L"");
    EXPECT_EQ(CharToWString(std::string("\xC3\xA9\0z", 4)), std::wstring(L"\u00E9\0z", 3));
  }
  {
    ScopedLocale locale("C.UTF-8");
    if (!locale.Active()) GTEST_SKIP() << "C.UTF-8 locale not installed";
    EXPECT_EQ(CharToWString(beyondUnicode), (std::wstring{L'a', static_cast<wchar_t>(0x110000)}));
    // The strict decoder still refuses it.
    EXPECT_EQ(Utf8ToWString(beyondUnicode), L"");
  }
}

TEST(CharToWStringTest, FallbackStopsAtTheLengthOrTheFirstNul) {
  ScopedLocale locale("C.UTF-8");
  if (!locale.Active()) GTEST_SKIP() << "C.UTF-8 locale not installed";
  // Invalid as UTF-8 because of the bytes after the NUL, which the locale path never sees.
  const std::string text("ab\0\xFF", 4);
  EXPECT_EQ(CharToWString(text.data(), text.size()), L"ab");
  // Not NUL-terminated within the length: only the first two bytes are read.
  const char unterminated[] = {'x', 'y', '\xFF', 'z'};
  EXPECT_EQ(CharToMultiByteString(unterminated, 2), L"xy");
}

TEST(MultiByteConversionTest, EmptyForNullEmptyOrLeadingNul) {
  EXPECT_EQ(CharToMultiByteString(nullptr, 4), L"");
  EXPECT_EQ(CharToMultiByteString("abc", 0), L"");
  EXPECT_EQ(CharToMultiByteString("\0abc", 4), L"");
  EXPECT_EQ(MultiByteCharToString(nullptr, 4), "");
  EXPECT_EQ(MultiByteCharToString(L"abc", 0), "");
  EXPECT_EQ(MultiByteCharToString(L"\0abc", 4), "");
  EXPECT_EQ(CharToMultiByteString("abc", 3), L"abc");
  EXPECT_EQ(MultiByteCharToString(L"abc", 3), "abc");
}

TEST(WStringToUtf8OrThrowTest, EncodesScalarValuesAndThrowsForOthers) {
  EXPECT_EQ(WStringToUtf8OrThrow(L"\uFEFF\u00E9"), "\xEF\xBB\xBF\xC3\xA9");
  EXPECT_THROW(WStringToUtf8OrThrow(std::wstring{L'a', static_cast<wchar_t>(0xDFFF)}), std::range_error);
  EXPECT_THROW(WStringToUtf8OrThrow(std::wstring{static_cast<wchar_t>(0x110000)}), std::range_error);
  EXPECT_THROW(WStringToUtf8OrThrow(std::wstring{static_cast<wchar_t>(-1)}), std::range_error);
}

TEST(CharToVectorTest, CopiesTheBytesWithoutTheTerminator) {
  EXPECT_EQ(CharToVector("SID"), (std::vector<char>{'S', 'I', 'D'}));
  EXPECT_TRUE(CharToVector("").empty());
  EXPECT_TRUE(CharToVector(nullptr).empty());
}

}  // namespace
