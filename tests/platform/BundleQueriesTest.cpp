// Queries of bundles given by path, over real bundle trees: deep applications with XML and
// binary Info.plist files, a framework with Versions/Current, and things that are no bundle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "platform/PlatformTestSupport.h"
#include "support/TestTree.h"

namespace {

namespace util = Quenthal::StdUtil::StdGeneralUtil;
using platform_test::Wide;

class PlatformBundleQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace qzsso_test;
    MakeAppBundle(mRoot.Path(), "Deep.app", "DeepExe", "com.example.deep", "1.2.3");
    WriteFile(mRoot.Path("Binary.app/Contents/Info.plist"),
              platform_test::InfoPlistBinary({{"CFBundleExecutable", "BinExe"},
                                              {"CFBundleIdentifier", "com.example.binary"},
                                              {"CFBundleName",
                                               "Gr\xC3\xBC\xC3\x9F"
                                               "e"}},
                                             {{"CFBundleVersion", 7}}));
    WriteFile(mRoot.Path("Binary.app/Contents/MacOS/BinExe"), "binary\n");
    platform_test::MakeFramework(mRoot.Path(), "Kit", "com.example.kit", "4.5");
    MakeDirs(mRoot.Path("Plain"));
    WriteFile(mRoot.Path("NoExe.app/Contents/Info.plist"), InfoPlistXml({{"CFBundleIdentifier", "com.example.noexe"}}));
    WriteFile(mRoot.Path("Gone.app/Contents/Info.plist"), InfoPlistXml({{"CFBundleExecutable", "Gone"}}));
    WriteFile(mRoot.Path("Broken.app/Contents/Info.plist"), "<plist><dict><key>CFBundleExecutable</key>");
    WriteFile(mRoot.Path("Broken.app/Contents/MacOS/CFBundleExecutable"), "x\n");
    WriteFile(mRoot.Path("File.app"), "a plain file\n");
    Symlink(mRoot.Path("Deep.app"), mRoot.Path("Link.app"));
  }

  std::wstring At(const std::string& relative) const { return relative.empty() ? L"" : Wide(mRoot.Path(relative)); }

  qzsso_test::TempDir mRoot;
};

// Directory answers are given whether or not the directory exists inside the bundle; the
// executable only when it exists.
TEST_F(PlatformBundleQueriesTest, DirectoriesAndExecutableFollowTheLayout) {
  struct Row {
    const char* bundle;
    const char* contents;
    const char* resources;
    const char* frameworks;
    const char* plugins;
    const char* executable;
    const char* executableDir;
  };
  const std::vector<Row> rows = {
      {"Deep.app", "Deep.app/Contents", "Deep.app/Contents/Resources", "Deep.app/Contents/Frameworks",
       "Deep.app/Contents/PlugIns", "Deep.app/Contents/MacOS/DeepExe", "Deep.app/Contents/MacOS"},
      {"Deep.app/", "Deep.app/Contents", "Deep.app/Contents/Resources", "Deep.app/Contents/Frameworks",
       "Deep.app/Contents/PlugIns", "Deep.app/Contents/MacOS/DeepExe", "Deep.app/Contents/MacOS"},
      {"Link.app", "Link.app/Contents", "Link.app/Contents/Resources", "Link.app/Contents/Frameworks",
       "Link.app/Contents/PlugIns", "Link.app/Contents/MacOS/DeepExe", "Link.app/Contents/MacOS"},
      {"Binary.app", "Binary.app/Contents", "Binary.app/Contents/Resources", "Binary.app/Contents/Frameworks",
       "Binary.app/Contents/PlugIns", "Binary.app/Contents/MacOS/BinExe", "Binary.app/Contents/MacOS"},
      {"Kit.framework", "Kit.framework/Versions/A", "Kit.framework/Versions/A/Resources",
       "Kit.framework/Versions/A/Frameworks", "Kit.framework/Versions/A/PlugIns", "Kit.framework/Versions/A/Kit",
       "Kit.framework/Versions/A"},
      {"Plain", "Plain", "Plain", "Plain/Frameworks", "Plain/PlugIns", "", ""},
      {"NoExe.app", "NoExe.app/Contents", "NoExe.app/Contents/Resources", "NoExe.app/Contents/Frameworks",
       "NoExe.app/Contents/PlugIns", "", ""},
      {"Gone.app", "Gone.app/Contents", "Gone.app/Contents/Resources", "Gone.app/Contents/Frameworks",
       "Gone.app/Contents/PlugIns", "", ""},
      {"Broken.app", "Broken.app/Contents", "Broken.app/Contents/Resources", "Broken.app/Contents/Frameworks",
       "Broken.app/Contents/PlugIns", "", ""},
      {"File.app", "", "", "", "", "", ""},
      {"Missing.app", "", "", "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundle);
    const std::wstring bundle = Wide(mRoot.Path(row.bundle));
    EXPECT_EQ(util::GetBundleContentsDirPathInBundleFile(bundle), At(row.contents));
    EXPECT_EQ(util::GetBundleResourcesDirPathInBundleFile(bundle), At(row.resources));
    EXPECT_EQ(util::GetBundleFrameworksDirPathInBundleFile(bundle), At(row.frameworks));
    EXPECT_EQ(util::GetBundlePluginsDirPathInBundleFile(bundle), At(row.plugins));
    EXPECT_EQ(util::GetBundleExecutableFilePathInBundleFile(bundle), At(row.executable));
    EXPECT_EQ(util::GetBundleExecutableDirPathInBundleFile(bundle), At(row.executableDir));
  }
  EXPECT_EQ(util::GetBundleContentsDirPathInBundleFile(L""), L"");
  EXPECT_EQ(util::GetBundleExecutableFilePathInBundleFile(L""), L"");
}

TEST_F(PlatformBundleQueriesTest, PlistValuesAreStringsOfTheBundlesInfoDictionary) {
  struct Row {
    std::string bundle;
    std::wstring key;
    std::wstring expected;
  };
  const std::vector<Row> rows = {
      {"Deep.app", L"CFBundleIdentifier", L"com.example.deep"},
      {"Deep.app", L"CFBundleVersion", L"1.2.3"},
      {"Deep.app", L"cfbundleversion", L""},
      {"Deep.app", L"NoSuchKey", L""},
      {"Deep.app", L"", L""},
      {"Deep.app/../Deep.app/", L"CFBundleVersion", L"1.2.3"},
      {"Binary.app", L"CFBundleIdentifier", L"com.example.binary"},
      {"Binary.app", L"CFBundleName", L"Gr\u00FC\u00DFe"},
      {"Binary.app", L"CFBundleVersion", L""},  // an integer, not a string
      {"Kit.framework", L"CFBundleVersion", L"4.5"},
      {"Kit.framework/Versions/Current", L"CFBundleIdentifier", L"com.example.kit"},
      {"Broken.app", L"CFBundleExecutable", L""},
      {"Plain", L"CFBundleIdentifier", L""},
      {"File.app", L"CFBundleIdentifier", L""},
      {"Missing.app", L"CFBundleIdentifier", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundle + " " + platform_test::Narrow(row.key));
    EXPECT_EQ(util::GetPlistValueFromBundle(Wide(mRoot.Path(row.bundle)), row.key), row.expected);
  }
  // A key cut short by an inner NUL must not match the key before the NUL.
  EXPECT_EQ(util::GetPlistValueFromBundle(At("Deep.app"), std::wstring(L"CFBundleVersion\0x", 17)), L"");
}

TEST_F(PlatformBundleQueriesTest, RelativeBundlePathIsTakenFromTheCurrentDirectory) {
  qzsso_test::CurrentDirectoryScope inRoot(mRoot.Path());
  EXPECT_EQ(util::GetPlistValueFromBundle(L"Kit.framework", L"CFBundleVersion"), L"4.5");
  EXPECT_EQ(util::GetBundleResourcesDirPathInBundleFile(L"Deep.app"), L"Deep.app/Contents/Resources");
}

// The build lays the library out as a framework; its resources and identity must be found the
// way the path variables look for them.
TEST(PlatformBuiltFrameworkTest, LibraryFrameworkAnswersAsOnMacOS) {
  const std::wstring framework = Wide(QZSSO_BUILT_FRAMEWORK);
  EXPECT_EQ(util::GetBundleResourcesDirPathInBundleFile(framework), framework + L"/Versions/A/Resources");
  EXPECT_EQ(util::GetBundleExecutableFilePathInBundleFile(framework), framework + L"/Versions/A/QzSSOServices");
  EXPECT_EQ(util::GetPlistValueFromBundle(framework, L"CFBundleIdentifier"), L"com.quenthal.QzSSOServices");
  EXPECT_EQ(util::GetPlistValueFromBundle(framework, L"CFBundleVersion"), Wide(QZSSO_VERSION_TEXT));
}

}  // namespace
