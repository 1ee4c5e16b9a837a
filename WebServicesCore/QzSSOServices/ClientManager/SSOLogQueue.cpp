// The library's log sink: the plug-in's logger once it exists, a bounded queue until then.
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>

#include <QzSSOServices/ILogger.h>

#include "Shared/StdUtil/StdConsoleOutput.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManagerMessages.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOPluginCall.h"
#include "WebServicesCore/QzSSOServices/Diagnostics/SSOMessageObserver.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"

using Quenthal::Log::LogLevel;

std::shared_ptr<Quenthal::Log::ILogger> _logger;
std::list<std::pair<std::wstring, LogLevel>> SSOClientManager::mLogs;
std::size_t SSOClientManager::mDroppedLogCount = 0;

namespace {

using QueuedLog = std::pair<std::wstring, LogLevel>;
using LogQueue = std::list<QueuedLog>;

// Asked for several queue entries at every request of a manager without a plug-in.
bool IsIdentityLine(const std::wstring& message) {
  static const std::size_t prefixLength = std::wcslen(Quenthal::SSO::kIdentityMessagePrefix);
  return message.size() >= prefixLength &&
         std::wmemcmp(message.data(), Quenthal::SSO::kIdentityMessagePrefix, prefixLength) == 0;
}

// A logger that throws must not break the operation that logs.
void PassToLogger(Quenthal::Log::ILogger& logger, const std::wstring& message, LogLevel level) {
  Quenthal::SSO::CallPlugin([&] { logger.Log(message.c_str(), level); });
}

LogQueue::iterator FirstIdentityLine(LogQueue& logs) {
  for (auto entry = logs.begin(); entry != logs.end(); ++entry) {
    if (IsIdentityLine(entry->first)) return entry;
  }
  return logs.end();
}

// The entry of a full queue that gives up its place to a message of the given kind; end() when
// the newcomer is the one to leave out. What goes first: an identity line repeated after the
// first one; then the newcomer unless it is an error or the first identity line; then the newest
// message that is neither an error nor the first identity line, so that the start-up sequence
// stays whole.
LogQueue::iterator EntryToGiveUp(LogQueue& logs, const std::wstring& message, LogLevel level) {
  const auto firstIdentity = FirstIdentityLine(logs);
  if (firstIdentity != logs.end()) {
    for (auto entry = std::next(firstIdentity); entry != logs.end(); ++entry) {
      if (IsIdentityLine(entry->first)) return entry;
    }
  }
  const bool newcomerIsFirstIdentity = firstIdentity == logs.end() && IsIdentityLine(message);
  if (level != Quenthal::Log::kLogLevelError && !newcomerIsFirstIdentity) return logs.end();
  for (auto entry = logs.end(); entry != logs.begin();) {
    --entry;
    if (entry->second != Quenthal::Log::kLogLevelError && entry != firstIdentity) return entry;
  }
  return logs.end();
}

// Queues the message; owned, when given, holds the same text and may be moved from.
void Queue(const std::wstring& message, LogLevel level, std::wstring* owned) {
  LogQueue& logs = SSOClientManager::mLogs;
  if (logs.size() >= SSOClientManager::kMaxQueuedLogs) {
    ++SSOClientManager::mDroppedLogCount;
    const auto givenUp = EntryToGiveUp(logs, message, level);
    if (givenUp == logs.end()) return;
    // The place is reused at the end of the queue, text buffer included: a host that keeps
    // asking without a plug-in then costs no allocation per request.
    logs.splice(logs.end(), logs, givenUp);
    givenUp->first.assign(message);
    givenUp->second = level;
    return;
  }
  logs.emplace_back(owned != nullptr ? std::move(*owned) : message, level);
}

void WriteOut(const std::wstring& message, LogLevel level) {
  if (_logger) {
    PassToLogger(*_logger, message, level);
  } else {
    Quenthal::StdUtil::StdConsoleOutput::WriteConsoleLine(message.c_str(), std::wcslen(message.c_str()));
  }
}

// The sink behind both entry points; owned, when given, holds the same text and may be moved from.
void Sink(const std::wstring& message, LogLevel level, std::wstring* owned) {
  std::lock_guard<std::recursive_mutex> lock(SSOClientManager::mInstanceMutex);
  // Before anything else, so that neither the logger nor the queue's bound can hide a message.
  Quenthal::SSO::ObserveLoggedMessage(message, level);
  if (_logger) {
    PassToLogger(*_logger, message, level);
    return;
  }
  if (level == Quenthal::Log::kLogLevelError) {
    Quenthal::StdUtil::StdConsoleOutput::WriteConsoleLine(message.data(), message.size());
  }
  Queue(message, level, owned);
}

}  // namespace

void SSOClientManager::LogOrQueue(std::wstring message, LogLevel level) { Sink(message, level, &message); }

void SSOClientManager::LogOrQueueCopy(const std::wstring& message, LogLevel level) { Sink(message, level, nullptr); }

void SSOClientManager::WriteQueuedLogs() {
  std::lock_guard<std::recursive_mutex> lock(mInstanceMutex);
  if (mLogs.empty() && mDroppedLogCount == 0) return;
  // Taken out first: a message logged while the queue is written (by the logger itself, say)
  // then lands in a fresh queue instead of being cleared unseen.
  LogQueue entries;
  entries.swap(mLogs);
  const std::size_t dropped = mDroppedLogCount;
  mDroppedLogCount = 0;
  for (const QueuedLog& entry : entries) {
    WriteOut(entry.first, entry.second);
  }
  if (dropped > 0) {
    WriteOut(Quenthal::SSO::FormatMessage(Quenthal::SSO::kDroppedLogsMessage, dropped),
             Quenthal::Log::kLogLevelWarning);
  }
}
