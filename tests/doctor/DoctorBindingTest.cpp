// The doctor opens the chosen module once more with immediate binding, in a child process, and
// names a symbol that no loaded library provides: lazy binding lets such a module load, and the
// host stops later, at the first call that reaches the symbol.
#include <gtest/gtest.h>

#include "doctor/DoctorHostFolder.h"
#include "doctor/DoctorProcess.h"

namespace {

using qzsso_doctor_test::DoctorRun;
using qzsso_doctor_test::RunDoctor;

constexpr const char* kMissingSymbol = "QzSSODoctorTestUnresolvedFunction";

TEST(DoctorBindingTest, ReportsTheSymbolThatNoLoadedLibraryProvides) {
  struct Case {
    const char* name;
    const char* module;
    bool resolved;
  };
  const std::vector<Case> cases = {
      {"module with an unresolved call", QZSSO_UNRESOLVED_SYMBOL_PLUGIN, false},
      {"sample plug-in, which needs only the library's symbols", QZSSO_SAMPLE_PLUGIN, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    qzsso_test::TempDir root;
    const std::string module = root.Path("plugins/Client.so");
    qzsso_test::CopyExecutable(row.module, module);
    const std::string doctor = qzsso_doctor_test::MakeHostFolder(root.Path("host"), QZSSO_DOCTOR_PATH, module);

    // Lazily bound, the module loads either way, and the tool's answer stays "loaded".
    const DoctorRun text = RunDoctor(doctor, {}, root.Path("host"));
    EXPECT_EQ(0, text.exitStatus) << text.report << text.errors;
    const std::string problem = "The plug-in module " + module + " needs the symbol " + kMissingSymbol +
                                ", which no loaded library provides; a host stops at the first call that reaches it.";
    const std::string line = row.resolved ? std::string("immediate binding: every symbol resolved")
                                          : std::string("immediate binding: undefined symbol ") + kMissingSymbol;
    EXPECT_EQ(!row.resolved, text.report.find("  - " + problem) != std::string::npos) << text.report;
    EXPECT_NE(std::string::npos, text.report.find(line)) << text.report;

    const DoctorRun json = RunDoctor(doctor, {"--json"}, root.Path("host"));
    EXPECT_EQ(0, json.exitStatus) << json.errors;
    Json::Value report;
    std::string errors;
    ASSERT_TRUE(qzsso_doctor_test::ParseJson(json.report, report, errors)) << errors << json.report;
    const Json::Value& binding = report["plugin"]["binding"];
    EXPECT_EQ(row.resolved, binding["resolved"].asBool()) << binding;
    bool problemListed = false;
    for (const Json::Value& listed : report["problems"]) problemListed = problemListed || listed.asString() == problem;
    EXPECT_EQ(!row.resolved, problemListed) << report["problems"];
    if (row.resolved) {
      EXPECT_TRUE(binding["undefinedSymbol"].isNull()) << binding;
    } else {
      EXPECT_EQ(kMissingSymbol, binding["undefinedSymbol"].asString()) << binding;
      EXPECT_NE(std::string::npos, binding["error"].asString().find(module)) << binding;
    }
  }
}

TEST(DoctorBindingTest, NoCheckWithoutALoadedPlugin) {
  qzsso_test::TempDir root;
  const std::string doctor = qzsso_doctor_test::MakeHostFolder(root.Path("host"), QZSSO_DOCTOR_PATH, "");
  const DoctorRun run = RunDoctor(doctor, {"--json"}, root.Path("host"));
  EXPECT_EQ(1, run.exitStatus) << run.errors;
  Json::Value report;
  std::string errors;
  ASSERT_TRUE(qzsso_doctor_test::ParseJson(run.report, report, errors)) << errors << run.report;
  EXPECT_TRUE(report["plugin"]["binding"].isNull()) << report["plugin"];
}

}  // namespace
