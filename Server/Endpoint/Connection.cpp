// Reads lines, hands requests on, writes answers and events in order, closes idle or abusive clients.
#include "Server/Endpoint/Connection.h"

#include <utility>
#include <variant>

#include <boost/asio/write.hpp>

#include "Protocol/ProtocolLimits.h"
#include "Protocol/ProtocolNames.h"
#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {
namespace {

// Requests in progress on one connection before it is read no further until answers go out.
constexpr std::size_t kMaxRequestsInProgress = 64;
// Answers and events waiting for a client that does not read; past this the client is dropped.
constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

constexpr char kLineTooLongMessage[] = "The line is longer than 1 MiB.";

}  // namespace

Connection::Connection(Socket socket, RequestHandler handler, std::function<void()> onClosed)
    : mSocket(std::move(socket)),
      mIdleTimer(mSocket.get_executor()),
      mHandler(std::move(handler)),
      mOnClosed(std::move(onClosed)) {}

void Connection::Start() {
  ArmIdleTimer();
  ReadMore();
}

void Connection::Close() {
  if (mClosed) {
    return;
  }
  mClosed = true;
  // The owner may drop its reference in the close action; stay alive until this call ends.
  const std::shared_ptr<Connection> keepAlive = shared_from_this();
  boost::system::error_code ignored;
  mIdleTimer.cancel();
  mSocket.shutdown(Socket::shutdown_both, ignored);
  mSocket.close(ignored);
  if (mOnClosed) {
    std::function<void()> onClosed = std::move(mOnClosed);
    onClosed();
  }
}

void Connection::CloseWhenWritten() {
  mCloseAfterWrites = true;
  if (!mWriting && mWriteQueue.empty()) {
    Close();
  }
}

void Connection::ArmIdleTimer() {
  mIdleTimer.expires_after(Protocol::kIdleConnectionTimeout);
  mIdleTimer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error || self->mClosed) {
      return;
    }
    // Only a client that has nothing to wait for counts as silent.
    if (self->mRequestsInProgress == 0 && !self->mSubscribed) {
      self->Close();
      return;
    }
    self->ArmIdleTimer();
  });
}

void Connection::ReadMore() {
  if (mClosed || mReading || mCloseAfterWrites || mRequestsInProgress >= kMaxRequestsInProgress) {
    return;
  }
  mReading = true;
  mSocket.async_read_some(boost::asio::buffer(mReadBuffer),
                          [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                            self->mReading = false;
                            if (error) {
                              self->Close();
                              return;
                            }
                            self->OnRead(bytes);
                          });
}

void Connection::OnRead(std::size_t bytes) {
  if (mClosed) {
    return;
  }
  if (!mFramer.Append(std::string_view(mReadBuffer.data(), bytes))) {
    Send(
        Protocol::ToLine(Protocol::MakeErrorAnswer(Json::Value(), Protocol::Error::kLineTooLong, kLineTooLongMessage)));
    mCloseAfterWrites = true;
    return;
  }
  while (std::optional<std::string> line = mFramer.NextLine()) {
    ArmIdleTimer();
    HandleLine(*line);
    if (mClosed) {
      return;
    }
  }
  ReadMore();
}

void Connection::HandleLine(const std::string& line) {
  auto parsed = Protocol::ParseRequest(line);
  if (auto* error = std::get_if<Protocol::RequestError>(&parsed)) {
    Send(Protocol::ToLine(Protocol::MakeErrorAnswer(error->id, error->code, error->message)));
    return;
  }
  ++mRequestsInProgress;
  std::weak_ptr<Connection> weakSelf = shared_from_this();
  auto answered = std::make_shared<bool>(false);
  Reply reply = [weakSelf, answered](Json::Value answer) {
    if (*answered) {
      return;
    }
    *answered = true;
    if (std::shared_ptr<Connection> self = weakSelf.lock()) {
      self->FinishRequest(answer);
    }
  };
  mHandler(*this, std::move(std::get<Protocol::Request>(parsed)), std::move(reply));
}

void Connection::FinishRequest(const Json::Value& answer) {
  if (mRequestsInProgress > 0) {
    --mRequestsInProgress;
  }
  if (mClosed) {
    return;
  }
  if (mRequestsInProgress == 0) {
    ArmIdleTimer();  // the silence that counts starts when the client has nothing left to wait for
  }
  Send(Protocol::ToLine(answer));
  ReadMore();
}

void Connection::SendEvent(const Json::Value& event) {
  if (mSubscribed && !mClosed) {
    Send(Protocol::ToLine(event));
  }
}

void Connection::Send(std::string line) {
  if (mClosed) {
    return;
  }
  mQueuedBytes += line.size();
  if (mQueuedBytes > kMaxQueuedBytes) {
    LogLine("Dropped a client that does not read its answers.");
    Close();
    return;
  }
  mWriteQueue.push_back(std::move(line));
  WriteNext();
}

void Connection::WriteNext() {
  if (mWriting || mClosed) {
    return;
  }
  if (mWriteQueue.empty()) {
    if (mCloseAfterWrites) {
      Close();
    }
    return;
  }
  mWriting = true;
  boost::asio::async_write(mSocket, boost::asio::buffer(mWriteQueue.front()),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                             self->mWriting = false;
                             if (error) {
                               self->Close();
                               return;
                             }
                             self->mQueuedBytes -= self->mWriteQueue.front().size();
                             self->mWriteQueue.pop_front();
                             self->WriteNext();
                           });
}

}  // namespace QzSSO::Server
