// Answers of file-system queries that one lookup repeats, kept while that lookup runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Shared/StdUtil/StdFileTrust.h"

namespace Quenthal {
namespace StdUtil {
namespace StdLookupMemo {

// What one lookup has asked so far, each answer under the exact text it was asked with. A path
// that was resolved against the working directory is only ever asked again within the same
// lookup, during which nothing of ours changes that directory.
struct Answers {
  // realpath(3) of an absolute path; empty when it gave none.
  std::unordered_map<std::string, std::optional<std::string>> realPaths;
  std::unordered_map<std::string, StdFileTrust::Verdict> trustVerdicts;
  // lstat(2) and stat(2) of one entry.
  std::unordered_map<std::string, StdFileTrust::EntryStatus> linkStatuses;
  std::unordered_map<std::string, StdFileTrust::EntryStatus> followedStatuses;
  // One value of an Info.plist, under the file's path, a NUL and the key.
  std::unordered_map<std::string, std::string> infoPlistStrings;
  std::optional<std::string> executablePath;
  std::optional<std::string> workingDirectory;
};

// While the outermost scope of this thread is alive, the queries of the platform layer answer a
// question they were asked before in the scope from what they found then. A lookup asks the same
// few paths many times, and nothing in it changes what it looks at; whatever changes between two
// lookups is seen by the second, since nothing is kept past the outermost scope. Scopes nest;
// an inner one shares the outer one's answers. Each thread has its own.
class ScopedLookupMemo {
 public:
  ScopedLookupMemo();
  ~ScopedLookupMemo();
  ScopedLookupMemo(const ScopedLookupMemo&) = delete;
  ScopedLookupMemo& operator=(const ScopedLookupMemo&) = delete;

 private:
  std::unique_ptr<Answers> mAnswers;  // held by the outermost scope only
};

// The answers of the scope alive on this thread; null outside every scope.
Answers* ActiveAnswers();

// StdFileTrust::ExamineEntry, once per entry and scope: for CheckFile, whose walks over the files
// of one lookup pass the same folders again and again.
StdFileTrust::EntryStatus ExamineEntry(const std::string& entry);

// The answer under key in the table that member names, worked out by ask when the scope has none
// (and then kept), or always when no scope is alive.
template <typename Value, typename Ask>
Value Remember(std::unordered_map<std::string, Value> Answers::*table, const std::string& key, const Ask& ask) {
  Answers* answers = ActiveAnswers();
  if (answers == nullptr) return ask();
  std::unordered_map<std::string, Value>& known = answers->*table;
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  return known.emplace(key, ask()).first->second;
}

// The same for an answer that has no argument.
template <typename Value, typename Ask>
Value Remember(std::optional<Value> Answers::*slot, const Ask& ask) {
  Answers* answers = ActiveAnswers();
  if (answers == nullptr) return ask();
  std::optional<Value>& known = answers->*slot;
  if (!known) known = ask();
  return *known;
}

}  // namespace StdLookupMemo
}  // namespace StdUtil
}  // namespace Quenthal
