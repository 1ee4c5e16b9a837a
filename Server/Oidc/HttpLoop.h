// Provider requests driven by the server's event loop (libcurl's multi socket interface on Asio), so
// that a request and its answer cost no hop to another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

namespace QzSSO::Oidc {

class HttpClient;

// Use it only on the one thread that runs io. Connections to the provider stay open between
// requests.
class HttpLoop {
 public:
  explicit HttpLoop(boost::asio::io_context& io);
  // Transfers still under way are abandoned: their done is never called. io must still exist.
  ~HttpLoop();
  HttpLoop(const HttpLoop&) = delete;
  HttpLoop& operator=(const HttpLoop&) = delete;

  // Transfers started and not yet done.
  std::size_t Transfers() const;

 private:
  friend class HttpClient;
  struct Imp;

  // easyHandle: a libcurl easy handle with every option set; it stays the caller's. done gets the
  // transfer's CURLcode on the loop's thread, after the handle has left the loop, and never from
  // within this call.
  void Start(void* easyHandle, std::function<void(int curlCode)> done);
  // Runs work on the loop's thread after this call, unless the loop has ended by then (work is then
  // dropped unrun). From any thread.
  void Later(std::function<void()> work);

  // Shared with the handlers waiting in io, which must find out that the loop has ended.
  std::shared_ptr<Imp> mImp;
};

}  // namespace QzSSO::Oidc
