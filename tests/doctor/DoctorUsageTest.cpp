// The doctor's command line: help, and a clear one-line error with status 2 for a bad one.
#include <gtest/gtest.h>

#include "doctor/DoctorProcess.h"

namespace {

using qzsso_doctor_test::DoctorRun;
using qzsso_doctor_test::RunDoctor;

TEST(DoctorUsageTest, BadCommandLinesGiveOneLineErrorAndStatusTwo) {
  struct Row {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"--bogus"}, "qzsso-doctor: unknown option '--bogus' (try --help)\n"},
      {{"--config"}, "qzsso-doctor: option --config needs a value (try --help)\n"},
      {{"--config="}, "qzsso-doctor: option --config needs a file (try --help)\n"},
      {{"--json", "--search-paths"}, "qzsso-doctor: option --search-paths needs a value (try --help)\n"},
      {{"stray"}, "qzsso-doctor: unexpected argument 'stray' (try --help)\n"},
  };
  qzsso_test::TempDir folder;
  for (const Row& row : rows) {
    const DoctorRun run = RunDoctor(QZSSO_DOCTOR_PATH, row.arguments, folder.Path());
    EXPECT_EQ(run.exitStatus, 2) << row.error;
    EXPECT_EQ(run.errors, row.error);
    EXPECT_EQ(run.report, "") << row.error;
  }
}

TEST(DoctorUsageTest, HelpListsTheOptionsAndLoadsNothing) {
  qzsso_test::TempDir folder;
  const DoctorRun run = RunDoctor(QZSSO_DOCTOR_PATH, {"--help"}, folder.Path());
  EXPECT_EQ(run.exitStatus, 0);
  for (const char* option : {"--config FILE", "--search-paths", "--json", "--help", "Exit status"}) {
    EXPECT_NE(run.report.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(run.errors, "");
}

}  // namespace
