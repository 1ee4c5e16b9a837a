// Reads lines, hands requests on, writes answers and events in order, closes idle or abusive clients.
#include "Server/Endpoint/Connection.h"

#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/post.hpp>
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
  mQuietSince = std::chrono::steady_clock::now();
  ArmIdleTimer(Protocol::kIdleConnectionTimeout);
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

// Setting the timer again on every line would cost a system call each time; instead the timer,
// when it fires, waits on for the rest of the silence it finds.
void Connection::ArmIdleTimer(std::chrono::steady_clock::duration after) {
  mIdleTimer.expires_after(after);
  mIdleTimer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error || self->mClosed) {
      return;
    }
    const std::chrono::steady_clock::duration quiet = std::chrono::steady_clock::now() - self->mQuietSince;
    if (quiet < Protocol::kIdleConnectionTimeout) {
      self->ArmIdleTimer(Protocol::kIdleConnectionTimeout - quiet);
      return;
    }
    // Only a client that has nothing to wait for counts as silent.
    if (self->mRequestsInProgress == 0 && !self->mSubscribed) {
      self->Close();
      return;
    }
    self->ArmIdleTimer(Protocol::kIdleConnectionTimeout);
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
    mQuietSince = std::chrono::steady_clock::now();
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
    mQuietSince = std::chrono::steady_clock::now();  // the silence that counts starts when the client has nothing left
                                                     // to wait for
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
  if (!mWriting && !mFlushPosted) {
    // Whatever else this turn of the loop sends (an event and the answer that goes with it) joins
    // this line in one write, in the order sent.
    mFlushPosted = true;
    boost::asio::post(mSocket.get_executor(), [self = shared_from_this()] {
      self->mFlushPosted = false;
      self->WriteNext();
    });
  }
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
  std::vector<boost::asio::const_buffer> lines;
  lines.reserve(mWriteQueue.size());
  for (const std::string& line : mWriteQueue) {
    lines.push_back(boost::asio::buffer(line));
  }
  boost::asio::async_write(
      mSocket, lines,
      [self = shared_from_this(), written = lines.size()](const boost::system::error_code& error, std::size_t) {
        self->mWriting = false;
        if (error) {
          self->Close();
          return;
        }
        for (std::size_t index = 0; index < written; ++index) {
          self->mQueuedBytes -= self->mWriteQueue.front().size();
          self->mWriteQueue.pop_front();
        }
        self->WriteNext();
      });
}

}  // namespace QzSSO::Server
