// Ratios between benchmarks of one run, printed after the table by the benchmark program's main.
#pragma once

#include <string>
#include <vector>

namespace qzsso_bench {

// measured / reference, both by benchmark name as the table shows it.
struct Ratio {
  std::string measured;
  std::string reference;
  std::string meaning;
};

std::vector<Ratio>& Ratios();

// For a namespace-scope initialiser next to the benchmarks it compares; returns true.
bool RegisterRatio(std::string measured, std::string reference, std::string meaning);

// A figure that a benchmark works out itself (the median of whole-process runs, say), in
// nanoseconds, under a name that ratios can use like a benchmark's name. A later value under the
// same name replaces the earlier one.
void RecordMeasurement(const std::string& name, double nanoseconds);

}  // namespace qzsso_bench
