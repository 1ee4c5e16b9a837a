// qzsso-doctor: reports what the QzSSOServices library found, chose and logged for this installation.
#include <cstdio>
#include <string>
#include <vector>

#include "DoctorBinding.h"
#include "DoctorOptions.h"
#include "DoctorRun.h"
#include "ReportOutput.h"

namespace {

// Runs in one of two roles. Called with kBindingCheckOption and one more argument, the process
// performs only that binding check and returns its result; otherwise it parses the options, runs
// the diagnosis and writes one report. Status 2 keeps bad arguments apart from the diagnosis's own
// 0 and 1.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == QzSSODoctor::kBindingCheckOption) {
    return QzSSODoctor::RunBindingCheckChild(argv[2]);
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QzSSODoctor::DoctorOptions options;
  std::string error;
  if (!QzSSODoctor::ParseOptions(arguments, options, error)) {
    std::fprintf(stderr, "qzsso-doctor: %s (try --help)\n", error.c_str());
    return kUsageError;
  }
  if (options.help) {
    std::fputs(QzSSODoctor::UsageText().c_str(), stdout);
    return 0;
  }

  // Taken before the diagnosis runs; the report is then written to this stream, not to stdout.
  FILE* report = QzSSOTools::TakeStandardOutputForReport();
  const QzSSODoctor::DoctorReport result = QzSSODoctor::RunDiagnosis(options);
  const std::string text = options.json ? QzSSODoctor::JsonReport(result) : QzSSODoctor::TextReport(result);
  std::fwrite(text.data(), 1, text.size(), report);
  std::fflush(report);
  return QzSSODoctor::ExitStatusOf(result);
}
