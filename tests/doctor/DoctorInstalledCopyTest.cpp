// What the troubleshooting advice says, done with the installed package: the installed doctor,
// copied next to a host's executable (flat, or into a bundle's Contents/MacOS) and run from there,
// starts and diagnoses that host's installation with the installed library; and the installed
// tree still works as a whole when it is moved.
#include <gtest/gtest.h>

#include "doctor/DoctorHostFolder.h"
#include "doctor/DoctorProcess.h"

namespace {

using qzsso_doctor_test::DoctorRun;
using qzsso_doctor_test::RunDoctor;
using qzsso_test::ShellQuote;

constexpr const char* kFrameworkBinary = QZSSO_INSTALL_LIBDIR "/QzSSOServices.framework/Versions/A/QzSSOServices";

// One real installation of this build for the whole suite, made by the install rules themselves.
class DoctorInstalledCopyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sRoot = new qzsso_test::TempDir();
    const qzsso_test::ProgramResult install =
        qzsso_test::RunProgram(ShellQuote(QZSSO_CMAKE_COMMAND) + " --install " + ShellQuote(QZSSO_BUILD_DIR) +
                               " --prefix " + ShellQuote(Prefix()));
    sInstallOutput = install.output;
    sInstalled = install.exitStatus == 0;
  }
  static void TearDownTestSuite() {
    delete sRoot;
    sRoot = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(sInstalled) << sInstallOutput; }

  static std::string Prefix() { return sRoot->Path("prefix"); }
  static std::string Folder(const std::string& relative) { return sRoot->Path(relative); }

  static qzsso_test::TempDir* sRoot;
  static std::string sInstallOutput;
  static bool sInstalled;
};

qzsso_test::TempDir* DoctorInstalledCopyTest::sRoot = nullptr;
std::string DoctorInstalledCopyTest::sInstallOutput;
bool DoctorInstalledCopyTest::sInstalled = false;

TEST_F(DoctorInstalledCopyTest, CopyNextToAHostStartsAndUsesTheInstalledLibrary) {
  struct Case {
    const char* name;
    std::string folder;  // where the copy goes and is run from
    bool withPlugin;     // whether the host's installation holds a loadable plug-in
    int exitStatus;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"flat host with its installation", Folder("flat/bin"), true, 0, "Result: client plug-in loaded"},
      {"bundle host with its installation", Folder("Host.app/Contents/MacOS"), true, 0,
       "Result: client plug-in loaded"},
      {"flat host without an installation", Folder("bare/bin"), false, 1, "Result: no client plug-in could be loaded"},
  };
  const std::string module = Folder("plugins/QzSSOSampleClient.so");
  qzsso_test::CopyExecutable(QZSSO_SAMPLE_PLUGIN, module);

  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string doctor = qzsso_doctor_test::MakeHostFolder(row.folder, Prefix() + "/bin/qzsso-doctor",
                                                                 row.withPlugin ? module : std::string());
    const DoctorRun run = RunDoctor(doctor, {}, row.folder);
    EXPECT_EQ(row.exitStatus, run.exitStatus) << run.report << run.errors;
    EXPECT_NE(std::string::npos, run.report.find(row.result)) << run.report;
    EXPECT_NE(std::string::npos, run.report.find("file:    " + Prefix() + "/" + kFrameworkBinary)) << run.report;
    if (row.withPlugin) {
      EXPECT_NE(std::string::npos, run.report.find("module: " + module)) << run.report;
    }
  }
}

TEST_F(DoctorInstalledCopyTest, MovedInstallationFindsItsOwnLibraryFirst) {
  const std::string moved = Folder("moved");
  const qzsso_test::ProgramResult copy =
      qzsso_test::RunProgram("cp -a " + ShellQuote(Prefix()) + " " + ShellQuote(moved));
  ASSERT_EQ(0, copy.exitStatus) << copy.output;
  qzsso_test::MakeDirs(Folder("work"));

  const DoctorRun run = RunDoctor(moved + "/bin/qzsso-doctor", {"--json"}, Folder("work"));
  EXPECT_EQ(1, run.exitStatus) << run.report << run.errors;
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(qzsso_doctor_test::ParseJson(run.report, root, errors)) << errors << run.report;
  // The loader names the file through the run-path entry, "bin/../<libdir>/...".
  EXPECT_EQ(moved + "/" + kFrameworkBinary,
            boost::filesystem::weakly_canonical(root["library"]["file"].asString()).string());
}

}  // namespace
