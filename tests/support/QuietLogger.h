// A base for test loggers: the slots the library never calls do nothing, so that a test logger
// only says what it does with a message.
#pragma once

#include <QzSSOServices/ILogger.h>

namespace qzsso_test {

class QuietLogger : public Quenthal::Log::ILogger {
 public:
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void Reserved8() override {}
  void Reserved9() override {}
  void Reserved10() override {}
};

}  // namespace qzsso_test
