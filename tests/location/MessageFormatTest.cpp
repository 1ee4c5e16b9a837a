// The library's messages read as boost::wformat writes them, whichever way they are put together.
#include <string>

#include <gtest/gtest.h>
#include <boost/format.hpp>

#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"

namespace {

using Quenthal::SSO::FormatMessage;

template <typename... Arguments>
std::wstring Reference(const wchar_t* messageTemplate, const Arguments&... arguments) {
  boost::wformat message(messageTemplate);
  (void)(message % ... % arguments);
  return message.str();
}

// The text, or what was thrown instead.
template <typename Format>
std::wstring Outcome(const Format& format) {
  try {
    return L"text: " + format();
  } catch (const boost::io::format_error& error) {
    return L"thrown: " + std::wstring(error.what(), error.what() + std::char_traits<char>::length(error.what()));
  }
}

TEST(MessageFormatTest, TextsReadAsTheFormatLibraryWritesThem) {
  const std::wstring withNul(L"a\0b", 3);
  const std::wstring directiveInside = L"%2% and 100%";
  struct Row {
    const wchar_t* messageTemplate;
    std::wstring first;
    std::wstring second;
  } rows[] = {
      {L"Found %1% at %2%", L"QzSSO-v2.app", L"/opt/x"},
      {L"%2% before %1%", L"one", L"two"},
      {L"%1%%2%", L"", L""},
      {L"%1% twice %1%, then %2%", L"x", L"y"},
      {L"100%% of %1% in %2%", L"a", L"b"},
      {L"%1%: %2%", directiveInside, withNul},
      {L"no line\n%1%\n%2%\n", L"first\nsecond", L"\u00e9\u4e2d"},
      // Directives the direct way does not know, and arguments the template does not take, go to the
      // format library, which writes or refuses them as it always did.
      {L"%1$s and %2$s", L"x", L"y"},
      {L"%|1$| %2%", L"x", L"y"},
      {L"%1% %2% %", L"x", L"y"},
      {L"%1% %2% %3%", L"x", L"y"},
      {L"only %1%", L"x", L"y"},
      {L"%1% and %3%", L"x", L"y"},
      {L"%0% %1% %2%", L"x", L"y"},
      {L"%01% %2%", L"x", L"y"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Outcome([&] { return FormatMessage(row.messageTemplate, row.first, row.second); }),
              Outcome([&] { return Reference(row.messageTemplate, row.first, row.second); }))
        << testing::PrintToString(std::wstring(row.messageTemplate));
  }
  const wchar_t* pointer = L"pointer";
  EXPECT_EQ(FormatMessage(L"[%1%] %2%", pointer, std::wstring(L"w")), Reference(L"[%1%] %2%", pointer, L"w"));
  EXPECT_EQ(FormatMessage(L"index %1% in %2%", 7u, std::wstring(L"k")), Reference(L"index %1% in %2%", 7u, L"k"));
}

}  // namespace
