// Provider requests driven by the server's event loop: libcurl's multi socket interface on Asio.
#include "Server/Oidc/HttpLoop.h"

#include "Server/Oidc/HttpClient.h"

#include <curl/curl.h>
#include <poll.h>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace QzSSO::Oidc {
namespace {

// One socket libcurl watches: what it wants of it, and the waits under way.
struct Watch {
  Watch(boost::asio::io_context& io, curl_socket_t socket) : descriptor(io), fd(socket) {}
  // The socket is libcurl's: it closes it itself, after telling us to forget it.
  ~Watch() { Forget(); }
  void Forget() {
    gone = true;
    if (descriptor.is_open()) {
      descriptor.release();
    }
  }

  boost::asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;  // CURL_POLL_IN and CURL_POLL_OUT bits
  bool readWaiting = false;
  bool writeWaiting = false;
  bool gone = false;
};

}  // namespace

struct HttpLoop::Imp : std::enable_shared_from_this<HttpLoop::Imp> {
  explicit Imp(boost::asio::io_context& context) : io(context), timer(context), multi(curl_multi_init()) {
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Imp::OnSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Imp::OnTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }

  ~Imp() {
    for (const auto& transfer : transfers) {
      curl_multi_remove_handle(multi, static_cast<CURL*>(transfer.first));
    }
    curl_multi_cleanup(multi);  // may still tell OnSocket of the connections it closes
    for (auto& watch : watches) {
      watch.second->Forget();
    }
  }

  static int OnSocket(CURL* /*handle*/, curl_socket_t socket, int what, void* self, void* /*socketData*/) {
    auto* imp = static_cast<Imp*>(self);
    if (what == CURL_POLL_REMOVE) {
      const auto found = imp->watches.find(socket);
      if (found != imp->watches.end()) {
        found->second->Forget();
        imp->watches.erase(found);
      }
      return 0;
    }
    std::shared_ptr<Watch>& watch = imp->watches[socket];
    if (!watch) {
      watch = std::make_shared<Watch>(imp->io, socket);
      boost::system::error_code error;
      watch->descriptor.assign(socket, error);
      if (error) {
        imp->watches.erase(socket);
        return -1;  // libcurl fails the transfer
      }
    }
    watch->wanted = what;
    imp->Arm(watch);
    return 0;
  }

  static int OnTimer(CURLM* /*multi*/, long timeoutMs, void* self) {
    auto* imp = static_cast<Imp*>(self);
    if (timeoutMs < 0) {
      imp->timer.cancel();
      return 0;
    }
    const std::weak_ptr<Imp> weak = imp->weak_from_this();
    const auto expired = [weak] {
      if (const std::shared_ptr<Imp> alive = weak.lock()) {
        alive->Act(CURL_SOCKET_TIMEOUT, 0);
      }
    };
    if (timeoutMs == 0) {
      // At once, but not from within libcurl's call that set it.
      boost::asio::post(imp->io, expired);
      return 0;
    }
    imp->timer.expires_after(std::chrono::milliseconds(timeoutMs));
    imp->timer.async_wait([expired](const boost::system::error_code& error) {
      if (!error) {
        expired();
      }
    });
    return 0;
  }

  void Arm(const std::shared_ptr<Watch>& watch) {
    if ((watch->wanted & CURL_POLL_IN) != 0) {
      WaitFor(watch, false);
    }
    if ((watch->wanted & CURL_POLL_OUT) != 0) {
      WaitFor(watch, true);
    }
  }

  void WaitFor(const std::shared_ptr<Watch>& watch, bool write) {
    bool& waiting = write ? watch->writeWaiting : watch->readWaiting;
    if (waiting || watch->gone) {
      return;
    }
    waiting = true;
    auto ready = [weak = weak_from_this(), watch, write](const boost::system::error_code& error) {
      (write ? watch->writeWaiting : watch->readWaiting) = false;
      const std::shared_ptr<Imp> alive = weak.lock();
      if (!alive || error || watch->gone) {
        return;
      }
      alive->Act(watch->fd, write ? CURL_CSELECT_OUT : CURL_CSELECT_IN);
      if (!watch->gone) {
        alive->Arm(watch);  // for what libcurl still wants of it
      }
    };
    // Asio's reactor reports a socket only when it becomes ready: one that is ready already, or still
    // holds data libcurl did not read, would never be reported.
    pollfd probe{watch->fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    if (::poll(&probe, 1, 0) > 0) {
      boost::asio::post(io, [ready] { ready(boost::system::error_code()); });
      return;
    }
    watch->descriptor.async_wait(
        write ? boost::asio::posix::stream_descriptor::wait_write : boost::asio::posix::stream_descriptor::wait_read,
        ready);
  }

  // Lets libcurl act on the socket (or on its timeout) and hands on the transfers that ended.
  void Act(curl_socket_t socket, int events) {
    const std::shared_ptr<Imp> keepAlive = shared_from_this();  // a done may end the loop
    int running = 0;
    curl_multi_socket_action(multi, socket, events, &running);
    std::vector<std::pair<std::function<void(int)>, int>> ended;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) {
        continue;
      }
      CURL* handle = message->easy_handle;
      const int code = message->data.result;
      curl_multi_remove_handle(multi, handle);
      const auto found = transfers.find(handle);
      if (found != transfers.end()) {
        ended.emplace_back(std::move(found->second), code);
        transfers.erase(found);
      }
    }
    for (auto& [done, code] : ended) {
      done(code);
    }
  }

  boost::asio::io_context& io;
  boost::asio::steady_timer timer;
  CURLM* multi;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
  std::map<void*, std::function<void(int)>> transfers;
};

HttpLoop::HttpLoop(boost::asio::io_context& io) : mImp((InitialiseCurlOnce(), std::make_shared<Imp>(io))) {}

HttpLoop::~HttpLoop() = default;

std::size_t HttpLoop::Transfers() const { return mImp->transfers.size(); }

void HttpLoop::Start(void* easyHandle, std::function<void(int curlCode)> done) {
  if (mImp->multi == nullptr || curl_multi_add_handle(mImp->multi, static_cast<CURL*>(easyHandle)) != CURLM_OK) {
    Later([done = std::move(done)] { done(CURLE_FAILED_INIT); });
    return;
  }
  mImp->transfers.emplace(easyHandle, std::move(done));
}

void HttpLoop::Later(std::function<void()> work) {
  boost::asio::post(mImp->io, [weak = std::weak_ptr<Imp>(mImp), work = std::move(work)] {
    if (weak.lock()) {
      work();
    }
  });
}

}  // namespace QzSSO::Oidc
