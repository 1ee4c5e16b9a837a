// One client connection: its read buffer and line framer, its write queue, and its idle timer.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Protocol/LineFramer.h"
#include "Protocol/Messages.h"

namespace QzSSO::Server {

class Connection;

// Answers a request. Call it exactly once, on the connection's I/O thread; calling it after the
// connection has gone is harmless.
using Reply = std::function<void(Json::Value answer)>;

// Receives each request that passed the envelope checks.
using RequestHandler = std::function<void(Connection& connection, Protocol::Request request, Reply reply)>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Socket = boost::asio::local::stream_protocol::socket;

  Connection(Socket socket, RequestHandler handler, std::function<void()> onClosed);
  // Replaces the action run once when the connection closes.
  void SetOnClosed(std::function<void()> onClosed) { mOnClosed = std::move(onClosed); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();
  void Close();
  // Reads nothing more and closes once every queued answer is written.
  void CloseWhenWritten();

  // Events go only to connections that subscribed.
  void Subscribe() { mSubscribed = true; }
  bool Subscribed() const { return mSubscribed; }
  void SendEvent(const Json::Value& event);

 private:
  void ReadMore();
  void OnRead(std::size_t bytes);
  void HandleLine(const std::string& line);
  void FinishRequest(const Json::Value& answer);
  void Send(std::string line);
  void WriteNext();
  void ArmIdleTimer(std::chrono::steady_clock::duration after);

  Socket mSocket;
  boost::asio::steady_timer mIdleTimer;
  std::chrono::steady_clock::time_point mQuietSince;  // the last line, or the last answer that left none pending
  RequestHandler mHandler;
  std::function<void()> mOnClosed;
  Protocol::LineFramer mFramer;
  std::array<char, 64 * 1024> mReadBuffer{};
  std::deque<std::string> mWriteQueue;
  std::size_t mQueuedBytes = 0;
  std::size_t mRequestsInProgress = 0;
  bool mReading = false;
  bool mWriting = false;
  bool mFlushPosted = false;
  bool mCloseAfterWrites = false;
  bool mSubscribed = false;
  bool mClosed = false;
};

}  // namespace QzSSO::Server
