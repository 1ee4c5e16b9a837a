// The lookup memo of each thread: alive from its outermost scope's start to that scope's end.
#include "Shared/StdUtil/StdLookupMemo.h"

namespace Quenthal {
namespace StdUtil {
namespace StdLookupMemo {

namespace {

thread_local Answers* tActiveAnswers = nullptr;

}  // namespace

ScopedLookupMemo::ScopedLookupMemo() {
  if (tActiveAnswers != nullptr) return;
  mAnswers = std::make_unique<Answers>();
  tActiveAnswers = mAnswers.get();
}

ScopedLookupMemo::~ScopedLookupMemo() {
  if (mAnswers) tActiveAnswers = nullptr;
}

Answers* ActiveAnswers() { return tActiveAnswers; }

StdFileTrust::EntryStatus ExamineEntry(const std::string& entry) {
  return Remember(&Answers::linkStatuses, entry, [&entry] { return StdFileTrust::ExamineEntry(entry); });
}

}  // namespace StdLookupMemo
}  // namespace StdUtil
}  // namespace Quenthal
