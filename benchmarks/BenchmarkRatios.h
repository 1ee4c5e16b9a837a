// What the benchmark program's main does after the table: the ratios between benchmarks of one run,
// and the teardown of what fixtures made for the whole run.
#pragma once

#include <functional>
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

// Runs once every benchmark is done and the ratios are printed, the latest registered first: for
// what a fixture made for the whole run and has to end (a server, its folders).
void AtEndOfRun(std::function<void()> teardown);

}  // namespace qzsso_bench
