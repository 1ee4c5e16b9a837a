// Splitting, joining, duplicate removal and the case-insensitive sort of string lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"

namespace {

using namespace Quenthal::StdUtil;
using WList = std::vector<std::wstring>;

struct SplitCase {
  const wchar_t* text;
  const wchar_t* delimiters;
  bool merge;
  WList expected;
};

TEST(SplitTest, CutsAtEveryDelimiterCharacter) {
  const SplitCase cases[] = {
      {L"", L" ", true, {}},
      {L"", L"", false, {}},
      {L" a  b ", L" ", true, {L"", L"a", L"b", L""}},
      {L" a  b ", L" ", false, {L"", L"a", L"", L"b", L""}},
      {L"1.2;3", L".;", true, {L"1", L"2", L"3"}},
      {L"1.;2", L".;", true, {L"1", L"2"}},
      {L"1.;2", L".;", false, {L"1", L"", L"2"}},
      {L"a b", L"", true, {L"a b"}},
      {L";", L";", false, {L"", L""}},
      {L";;", L";", true, {L"", L""}},
      {L" x ", L";", true, {L" x "}},
  };
  for (const SplitCase& row : cases) {
    EXPECT_EQ(StdStringUtil::Split(std::wstring(row.text), row.delimiters, row.merge), row.expected)
        << "text '" << StdStringUtil::WcharToString(row.text) << "' merge " << row.merge;
  }
}

TEST(SplitTest, NarrowOverloadBehavesLikeTheWideOne) {
  EXPECT_TRUE(StdStringUtil::Split(std::string(), " ", true).empty());
  EXPECT_EQ(StdStringUtil::Split(std::string(" a  b "), " ", false), (std::vector<std::string>{"", "a", "", "b", ""}));
  EXPECT_EQ(StdStringUtil::Split(std::string("read  write"), " ", true), (std::vector<std::string>{"read", "write"}));
}

struct JoinCase {
  WList items;
  const wchar_t* separator;
  bool quote;
  const wchar_t* expected;
};

TEST(JoinTest, SeparatesOnlyNonEmptyItemsAndQuotesItemsWithSpaces) {
  const JoinCase cases[] = {
      {{L"a", L"", L"b"}, L", ", false, L"a, b"},
      {{L"", L""}, L", ", false, L""},
      {{L"", L"a", L""}, L"\n", false, L"a"},
      {{L"only"}, L", ", false, L"only"},
      {{}, L", ", true, L""},
      {{L"my file", L"x"}, L" ", false, L"my file x"},
      {{L"my file", L"x"}, L" ", true, L"\"my file\" x"},
      {{L"say \"hi\" now", L"plain"}, L";", true, L"say \"hi\" now;plain"},
  };
  for (const JoinCase& row : cases) {
    EXPECT_EQ(StdStringUtil::Join(row.items, row.separator, row.quote), row.expected)
        << "expected '" << StdStringUtil::WcharToString(row.expected) << "'";
  }
}

TEST(JoinStringsTest, UsesTheGivenQuoteTextAndNoneWhenItIsEmpty) {
  EXPECT_EQ(StdStringUtil::JoinStrings(WList{L"a b", L"c"}, L",", true, L"'"), L"'a b',c");
  EXPECT_EQ(StdStringUtil::JoinStrings(WList{L"a b", L"c"}, L",", true, L""), L"a b,c");
  EXPECT_EQ(StdStringUtil::JoinStrings(WList{L"it's a b"}, L",", true, L"'"), L"it's a b");
  EXPECT_EQ(StdStringUtil::JoinStrings(std::vector<std::string>{"x y", "", "z"}, "+", true, "<>"), "<>x y<>+z");
}

struct DuplicateCase {
  WList list;
  bool ignoreCase;
  WList expected;
  int removed;
};

TEST(RemoveDuplicatesTest, KeepsTheFirstOccurrenceInOrder) {
  const DuplicateCase cases[] = {
      {{L"a", L"b", L"a", L"A"}, false, {L"a", L"b", L"A"}, 1},
      {{L"a", L"b", L"a", L"A"}, true, {L"a", L"b"}, 2},
      {{L"x", L"x", L"x"}, false, {L"x"}, 2},
      {{}, false, {}, 0},
      {{L"b", L"a", L"b", L"c", L"a", L"b"}, false, {L"b", L"a", L"c"}, 3},
      {{L"", L"", L"q"}, false, {L"", L"q"}, 1},
      // Short texts and texts long enough for their own storage, moved forward past several gaps.
      {{L"p", L"/a/long/directory/name/0", L"p", L"q", L"/a/long/directory/name/0", L"r", L"q", L"s"},
       false,
       {L"p", L"/a/long/directory/name/0", L"q", L"r", L"s"},
       3},
  };
  for (const DuplicateCase& row : cases) {
    WList list = row.list;
    EXPECT_EQ(StdStringUtil::RemoveDuplicates(list, row.ignoreCase), row.removed);
    EXPECT_EQ(list, row.expected);
  }
}

TEST(RemoveDuplicatesTest, ComparesOnlyUpToTheFirstNul) {
  WList list{L"dir", std::wstring(L"dir\0junk", 8), L"dir2"};
  EXPECT_EQ(StdStringUtil::RemoveDuplicates(list, false), 1);
  EXPECT_EQ(list, (WList{L"dir", L"dir2"}));
  // The first of the equal texts stays, with what follows its NUL.
  WList junkFirst{std::wstring(L"d\0junk", 6), L"e", L"d", L"e", std::wstring(L"e\0", 2)};
  EXPECT_EQ(StdStringUtil::RemoveDuplicates(junkFirst, false), 3);
  EXPECT_EQ(junkFirst, (WList{std::wstring(L"d\0junk", 6), L"e"}));
}

TEST(SortTest, IgnoresCase) {
  WList list{L"b", L"A", L"c"};
  StdGeneralUtil::Sort(list);
  EXPECT_EQ(list, (WList{L"A", L"b", L"c"}));

  WList scopes{L"Write", L"admin", L"read", L"Profile", L"email"};
  StdGeneralUtil::Sort(scopes);
  EXPECT_EQ(scopes, (WList{L"admin", L"email", L"Profile", L"read", L"Write"}));
}

}  // namespace
