// Where the QzSSO server's Unix socket lies, connecting to it and writing to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <json/value.h>

namespace QzSSOClient {

using Clock = std::chrono::steady_clock;

// The socket of the server with that name for this user, in the folder the server chooses too
// (Protocol/SocketFolder.h). "" for a name the server would refuse, so that no name can lead
// outside the folder, and when the folder is not known yet (the server has not recorded it).
std::string ServerSocketPath(const std::string& serverName);

// How a request ended.
enum class Outcome {
  kAnswered,     // the server answered; see answer["ok"]
  kUnavailable,  // nothing listens on the socket (no socket file, connection refused)
  kTimeout,      // no answer before the deadline
  kBroken,       // the connection failed midway or the answer was not a protocol answer
};

struct Exchange {
  Outcome outcome = Outcome::kBroken;
  Json::Value answer;  // the answer object when kAnswered
  std::string reason;  // for the log when not kAnswered; never holds a secret
};

// A connected stream socket to the user's own server, or -1 with reason set. A server that fails
// the trust check (its folder, its user) is refused with kBroken before anything is sent; reason
// then names the socket or its folder and why. serverProcess, when given, receives the process
// id the trust check read.
int ConnectToServer(const std::string& socketPath, Clock::time_point deadline, Outcome& outcome, std::string& reason,
                    std::int64_t* serverProcess = nullptr);

// Writes the whole text before the deadline.
bool WriteAll(int fd, const std::string& text, Clock::time_point deadline, std::string& reason);

}  // namespace QzSSOClient
