// The configuration record: every text property on its own field, verbatim storage, value copies.
#include <QzSSOServices/WebServicesConfiguration.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using Quenthal::WebServices::Server;
using Quenthal::WebServices::WebServicesConfiguration;

// Checks the configuration record mostly through a table that pairs each text property's setter
// with its getter. Tests walk the table to apply the same check to every entry, or pick one entry
// by its index. Reading a text back takes two getter calls, one for the length and one for the
// content. The server, the user id that is never stored, truncation and copying have tests of
// their own.
struct TextProperty {
  const char* name;
  void (WebServicesConfiguration::*set)(const wchar_t*);
  int (WebServicesConfiguration::*get)(wchar_t*, int) const;
};

// Add new properties at the end: other tests use index 0 for the consumer key and index 10 for the
// access token scope.
const TextProperty kTextProperties[] = {
    {"ConsumerKey", &WebServicesConfiguration::SetConsumerKey, &WebServicesConfiguration::GetConsumerKey},
    {"ConsumerSecret", &WebServicesConfiguration::SetConsumerSecret, &WebServicesConfiguration::GetConsumerSecret},
    {"ProductLineCode", &WebServicesConfiguration::SetProductLineCode, &WebServicesConfiguration::GetProductLineCode},
    {"UPIRelease", &WebServicesConfiguration::SetUPIRelease, &WebServicesConfiguration::GetUPIRelease},
    {"UPIMaster", &WebServicesConfiguration::SetUPIMaster, &WebServicesConfiguration::GetUPIMaster},
    {"UPIBuild", &WebServicesConfiguration::SetUPIBuild, &WebServicesConfiguration::GetUPIBuild},
    {"FeatureName", &WebServicesConfiguration::SetFeatureName, &WebServicesConfiguration::GetFeatureName},
    {"FeatureVersion", &WebServicesConfiguration::SetFeatureVersion, &WebServicesConfiguration::GetFeatureVersion},
    {"OAuth2ConsumerKey", &WebServicesConfiguration::SetOAuth2ConsumerKey,
     &WebServicesConfiguration::GetOAuth2ConsumerKey},
    {"OAuth2ConsumerSecret", &WebServicesConfiguration::SetOAuth2ConsumerSecret,
     &WebServicesConfiguration::GetOAuth2ConsumerSecret},
    {"OAuth2AccessTokenScope", &WebServicesConfiguration::SetOAuth2AccessTokenScope,
     &WebServicesConfiguration::GetOAuth2AccessTokenScope},
};

// The first call, without a buffer, gives the length; the second gets room for the terminator too,
// and the resize removes it again.
std::wstring Read(const WebServicesConfiguration& configuration, const TextProperty& property) {
  const int length = (configuration.*property.get)(nullptr, 0);
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'#');
  const int stored = (configuration.*property.get)(buffer.data(), length + 1);
  buffer.resize(static_cast<std::size_t>(stored));
  return buffer;
}

// A distinct value per property, so that two properties sharing a field show.
std::wstring ValueFor(const TextProperty& property) {
  const std::string name = property.name;
  // Copying char by char into wide characters is enough because the property names are plain
  // ASCII.
  return L"value of " + std::wstring(name.begin(), name.end());
}

TEST(WebServicesConfigurationTest, DefaultsAreEmptyAndServerZero) {
  const WebServicesConfiguration configuration;
  for (const TextProperty& property : kTextProperties) {
    SCOPED_TRACE(property.name);
    EXPECT_EQ(0, (configuration.*property.get)(nullptr, 0));
  }
  EXPECT_EQ(0, configuration.GetServer());
}

TEST(WebServicesConfigurationTest, EveryTextPropertyKeepsItsOwnValue) {
  WebServicesConfiguration configuration;
  // All properties are set before the first one is read. Setting and reading in a single loop
  // would miss a later setter that overwrites an earlier property's field.
  for (const TextProperty& property : kTextProperties) {
    (configuration.*property.set)(ValueFor(property).c_str());
  }
  for (const TextProperty& property : kTextProperties) {
    SCOPED_TRACE(property.name);
    EXPECT_EQ(ValueFor(property), Read(configuration, property));
  }
}

TEST(WebServicesConfigurationTest, TextsLeaveByTheTruncatingCopy) {
  WebServicesConfiguration configuration;
  configuration.SetProductLineCode(L"ABCDE");
  wchar_t buffer[3] = {L'#', L'#', L'#'};
  // Three places hold two characters and the terminator, so "ABCDE" is cut to "AB", and the result
  // is the number of characters stored, not the full length of 5.
  EXPECT_EQ(2, configuration.GetProductLineCode(buffer, 3));
  EXPECT_EQ(std::wstring(L"AB"), std::wstring(buffer));
  EXPECT_EQ(0, configuration.GetConsumerKey(buffer, 0));
}

// Nothing is trimmed, sorted or merged: two spaces, b, two spaces, a and one space make seven
// characters.
TEST(WebServicesConfigurationTest, TextsAreStoredVerbatim) {
  WebServicesConfiguration configuration;
  configuration.SetOAuth2AccessTokenScope(L"  b  a ");
  EXPECT_EQ(7, configuration.GetOAuth2AccessTokenScope(nullptr, 0));
  EXPECT_EQ(L"  b  a ", Read(configuration, kTextProperties[10]));
}

// The number is stored without a range check, so a value cast from any integer comes back the
// same.
TEST(WebServicesConfigurationTest, ServerIsStoredAsGiven) {
  WebServicesConfiguration configuration;
  configuration.SetServer(static_cast<Server>(77));
  EXPECT_EQ(77, configuration.GetServer());
}

TEST(WebServicesConfigurationTest, CIPUserIdIsAlwaysEmpty) {
  WebServicesConfiguration configuration;
  // The setter accepts the text and drops it, so the getter below still reports a length of zero.
  configuration.SetCIPUserId(L"someone");
  EXPECT_EQ(0, configuration.GetCIPUserId(nullptr, 0));
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(0, configuration.GetCIPUserId(buffer, 4));
  // Only the terminator is written; the next place keeps its '#'.
  EXPECT_EQ(L'\0', buffer[0]);
  EXPECT_EQ(L'#', buffer[1]);
  wchar_t untouched = L'#';
  // With a capacity of zero not even the terminator may be written, although the pointer is valid.
  EXPECT_EQ(0, configuration.GetCIPUserId(&untouched, 0));
  EXPECT_EQ(L'#', untouched);
}

TEST(WebServicesConfigurationTest, CopiesAreIndependentValues) {
  WebServicesConfiguration source;
  source.SetConsumerKey(L"key");
  source.SetServer(static_cast<Server>(2));

  WebServicesConfiguration copy(source);
  // The copy is changed here and the source further down, so independence is checked in both
  // directions, for the copy constructor as well as for assignment.
  copy.SetConsumerKey(L"changed");
  EXPECT_EQ(L"key", Read(source, kTextProperties[0]));
  EXPECT_EQ(2, copy.GetServer());

  WebServicesConfiguration assigned;
  assigned = source;
  source.SetConsumerKey(L"later");
  EXPECT_EQ(L"key", Read(assigned, kTextProperties[0]));
  EXPECT_EQ(2, assigned.GetServer());

  WebServicesConfiguration& self = assigned;
  // Assigning an object to itself must keep its texts; an assignment that cleared its own fields
  // before copying would lose them.
  assigned = self;
  EXPECT_EQ(L"key", Read(assigned, kTextProperties[0]));
}

TEST(WebServicesConfigurationTest, NullSetterStoresTheEmptyText) {
  WebServicesConfiguration configuration;
  // A text is stored first, so the zero length shows that null replaced it and was not simply
  // ignored.
  configuration.SetFeatureName(L"feature");
  configuration.SetFeatureName(nullptr);
  EXPECT_EQ(0, configuration.GetFeatureName(nullptr, 0));
}

}  // namespace
