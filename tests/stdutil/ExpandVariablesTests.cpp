// Expansion of "%Name%" references with a callback, and of path lists with canonicalisation.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "support/TestTree.h"

namespace {

using namespace Quenthal::StdUtil;

// Resolves names from a fixed table, case-sensitively, and remembers every name it was asked.
class TableCallback {
 public:
  explicit TableCallback(std::map<std::wstring, std::wstring> values) : mValues(std::move(values)) {}

  StdGeneralUtil::VariableCallback Callback() {
    return [this](std::wstring name, std::wstring& value) {
      mAsked.push_back(name);
      const auto entry = mValues.find(name);
      if (entry == mValues.end()) return false;
      value = entry->second;
      return true;
    };
  }
  const std::vector<std::wstring>& Asked() const { return mAsked; }

 private:
  std::map<std::wstring, std::wstring> mValues;
  std::vector<std::wstring> mAsked;
};

struct ExpandCase {
  const char* label;
  std::wstring text;
  std::wstring expected;
  int count;
  std::vector<std::wstring> asked;
};

TEST(ExpandVariablesTest, ReplacesResolvedReferencesOnly) {
  const ExpandCase cases[] = {
      {"resolved", L"%Exe%/Plugins", L"/bin/Plugins", 1, {L"Exe"}},
      {"unresolved stays", L"%NoSuchName%/x", L"%NoSuchName%/x", 1, {L"NoSuchName"}},
      {"no percent sign", L"/plain/path", L"/plain/path", 0, {}},
      {"closing sign not reused", L"%NoSuchName%Exe%", L"%NoSuchName%Exe%", 1, {L"NoSuchName"}},
      {"the left-over sign opens an empty name",
       L"%NoSuchName%Exe%%Exe%",
       L"%NoSuchName%Exe%%Exe%",
       2,
       {L"NoSuchName", L""}},
      {"adjacent references", L"%Exe%%Dir%", L"/bin/home", 2, {L"Exe", L"Dir"}},
      {"empty name", L"%%", L"%%", 1, {L""}},
      {"single percent", L"50%", L"50%", 0, {}},
      {"name is not trimmed", L"% Exe%", L"% Exe%", 1, {L" Exe"}},
      {"values are not searched again", L"%Loop%-%Exe%", L"%Exe%-/bin", 2, {L"Loop", L"Exe"}},
      {"shortest reference", L"a%Exe%b%Dir%c", L"a/binb/homec", 2, {L"Exe", L"Dir"}},
      {"odd sign left over", L"%Exe%%", L"/bin%", 1, {L"Exe"}},
      {"value may be empty", L"x%Empty%y", L"xy", 1, {L"Empty"}},
      {"line feed breaks a name", L"%Exe\nPath%", L"%Exe\nPath%", 0, {}},
      {"carriage return breaks a name", L"%Exe\rPath%", L"%Exe\rPath%", 0, {}},
      {"line separator breaks a name", L"%Exe\u2028Path%", L"%Exe\u2028Path%", 0, {}},
      {"paragraph separator breaks a name", L"%Exe\u2029Path%", L"%Exe\u2029Path%", 0, {}},
      {"reference after a broken one", L"%a\n%Exe%", L"%a\n/bin", 1, {L"Exe"}},
      {"other white space is part of the name", L"%Exe\tPath%", L"%Exe\tPath%", 1, {L"Exe\tPath"}},
  };
  for (const ExpandCase& row : cases) {
    TableCallback table({{L"Exe", L"/bin"}, {L"Dir", L"/home"}, {L"Loop", L"%Exe%"}, {L"Empty", L""}});
    std::wstring text = row.text;
    EXPECT_EQ(StdGeneralUtil::ExpandVariables(text, table.Callback()), row.count) << row.label;
    EXPECT_EQ(text, row.expected) << row.label;
    EXPECT_EQ(table.Asked(), row.asked) << row.label;
  }
}

TEST(ExpandVariablesTest, TextIsUntouchedWhenNothingIsReferenced) {
  // Not even rebuilt: the storage of the text stays the same.
  std::wstring text = L"/a/fairly/long/path/without/any/reference/in/it";
  const wchar_t* storage = text.data();
  TableCallback table({});
  EXPECT_EQ(StdGeneralUtil::ExpandVariables(text, table.Callback()), 0);
  EXPECT_EQ(text.data(), storage);
}

TEST(ExpandVariablesTest, LongNamesAndUnclosedSignsAreScannedWithoutRecursion) {
  // A run this long between two signs used to overflow the stack of a regex-based scan.
  const std::wstring longName(300000, L'n');
  const std::wstring nulName(L"a\0b", 3);
  struct LongCase {
    const char* label;
    std::wstring text;
    std::wstring expected;
    int count;
    std::vector<std::wstring> asked;
  } cases[] = {
      {"long unresolved name", L"%" + longName + L"%/x", L"%" + longName + L"%/x", 1, {longName}},
      {"long run after a lone sign", L"%Exe%/" + longName + L"%", L"/bin/" + longName + L"%", 1, {L"Exe"}},
      {"long line broken before the sign", L"%" + longName + L"\n%Exe%", L"%" + longName + L"\n/bin", 1, {L"Exe"}},
      {"NUL is part of the name", L"%" + nulName + L"%", L"%" + nulName + L"%", 1, {nulName}},
  };
  for (const LongCase& row : cases) {
    TableCallback table(std::map<std::wstring, std::wstring>{{L"Exe", L"/bin"}});
    std::wstring text = row.text;
    EXPECT_EQ(StdGeneralUtil::ExpandVariables(text, table.Callback()), row.count) << row.label;
    EXPECT_EQ(text, row.expected) << row.label;
    EXPECT_EQ(table.Asked(), row.asked) << row.label;
  }
}

TEST(ExpandPathVariablesTest, ExpandsEveryEntryThenCanonicalises) {
  qzsso_test::TempDir tree;
  qzsso_test::MakeDirs(tree.Path("Plugins"));
  const std::wstring root = StdStringUtil::Utf8ToWString(tree.Path());
  TableCallback table({{L"Root", root + L"/./"}});
  std::vector<std::wstring> paths{L"%Root%Plugins/", L"%Root%Missing//x", L"%Nope%/y", L"", L"%Root%"};
  StdGeneralUtil::ExpandPathVariables(paths, table.Callback());
  EXPECT_EQ(paths, (std::vector<std::wstring>{root + L"/Plugins", root + L"/./Missing//x", L"%Nope%/y", L"", root}));
  EXPECT_EQ(table.Asked(), (std::vector<std::wstring>{L"Root", L"Root", L"Nope", L"Root"}));
}

}  // namespace
