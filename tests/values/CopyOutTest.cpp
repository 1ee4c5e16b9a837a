// The three copy-out conventions, row by row, against a buffer whose untouched part stays '#'.
#include "WebServicesCore/Common/CopyOut.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Quenthal::WebServices::CopyOutAllOrNothing;
using Quenthal::WebServices::CopyOutBytes;
using Quenthal::WebServices::CopyOutTruncating;

constexpr int kBufferLength = 12;
constexpr int kNoBuffer = -100;  // size value of a row that passes a null buffer

struct WideRow {
  const char* name;
  std::wstring text;
  int size;
  int expectedResult;
  std::wstring expectedBuffer;  // all kBufferLength characters after the call
};

std::wstring Untouched() { return std::wstring(kBufferLength, L'#'); }

// Literals with inner NULs need their length spelled out.
std::wstring Wide(const wchar_t* text, std::size_t length) { return std::wstring(text, length); }

using WideCopy = int (*)(const std::wstring&, wchar_t*, int);

void RunWideRows(WideCopy copy, const std::vector<WideRow>& rows) {
  for (const WideRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring buffer = Untouched();
    const int result = row.size == kNoBuffer ? copy(row.text, nullptr, 5) : copy(row.text, buffer.data(), row.size);
    EXPECT_EQ(row.expectedResult, result);
    EXPECT_EQ(row.expectedBuffer, buffer);
  }
}

TEST(CopyOutTest, TruncatingCopy) {
  RunWideRows(CopyOutTruncating,
              {
                  {"no buffer gives the length", L"hello", kNoBuffer, 5, Untouched()},
                  {"no buffer, empty text", L"", kNoBuffer, 0, Untouched()},
                  {"size 0 leaves the buffer", L"hello", 0, 0, Untouched()},
                  {"negative size leaves the buffer", L"hello", -1, 0, Untouched()},
                  {"exact fit", L"hello", 6, 5, Wide(L"hello\0######", 12)},
                  {"one short truncates", L"hello", 5, 4, Wide(L"hell\0#######", 12)},
                  {"small buffer truncates", L"hello", 3, 2, Wide(L"he\0#########", 12)},
                  {"size 1 stores a terminator", L"hello", 1, 0, Wide(L"\0###########", 12)},
                  {"rest of the buffer is NUL", L"abc", 10, 3, Wide(L"abc\0\0\0\0\0\0\0##", 12)},
                  {"empty text fills with NUL", L"", 4, 0, Wide(L"\0\0\0\0########", 12)},
                  {"inner NUL ends the count", Wide(L"ab\0cd", 5), 8, 2, Wide(L"ab\0cd\0\0\0####", 12)},
              });
}

TEST(CopyOutTest, AllOrNothingCopy) {
  RunWideRows(CopyOutAllOrNothing, {
                                       {"no buffer gives the length", L"abcde", kNoBuffer, 5, Untouched()},
                                       {"size 0 writes nothing", L"abcde", 0, 0, Untouched()},
                                       {"negative size writes nothing", L"abcde", -3, 0, Untouched()},
                                       {"no room for the terminator", L"abcde", 5, 0, Wide(L"\0###########", 12)},
                                       {"far too small", L"abcde", 2, 0, Wide(L"\0###########", 12)},
                                       {"size 1", L"abcde", 1, 0, Wide(L"\0###########", 12)},
                                       {"exact fit", L"abcde", 6, 5, Wide(L"abcde\0######", 12)},
                                       {"rest of the buffer is NUL", L"abcde", 8, 5, Wide(L"abcde\0\0\0####", 12)},
                                       {"empty text, size 1", L"", 1, 0, Wide(L"\0###########", 12)},
                                       {"empty text, size 0", L"", 0, 0, Untouched()},
                                   });
}

TEST(CopyOutTest, ByteCopy) {
  struct Row {
    const char* name;
    std::string bytes;
    int size;
    int expectedResult;
    std::string expectedBuffer;
  };
  const std::string untouched(kBufferLength, '#');
  const Row rows[] = {
      {"no buffer gives the length", "SID", kNoBuffer, 3, untouched},
      {"room for a terminator", "SID", 4, 3, std::string("SID\0########", 12)},
      {"exact fit is not terminated", "SID", 3, 3, "SID#########"},
      {"short buffer is not terminated", "SID", 2, 2, "SI##########"},
      {"size 0 writes nothing", "SID", 0, 0, untouched},
      {"negative size writes nothing", "SID", -1, 0, untouched},
      {"empty field leaves a NUL", "", 5, 0, std::string("\0###########", 12)},
      {"inner NUL is copied", std::string("a\0b", 3), 5, 3, std::string("a\0b\0########", 12)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<char> field(row.bytes.begin(), row.bytes.end());
    std::string buffer = untouched;
    const int result =
        row.size == kNoBuffer ? CopyOutBytes(field, nullptr, 5) : CopyOutBytes(field, buffer.data(), row.size);
    EXPECT_EQ(row.expectedResult, result);
    EXPECT_EQ(row.expectedBuffer, buffer);
  }
}

}  // namespace
