// A worker's event loop: accepting, the connection cap, stopping.
#include "standins/host/processes/http_worker.h"

#include <poll.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <memory>
#include <unordered_set>
#include <vector>

#include "standins/host/http/http_session.h"
#include "standins/host/processes/account_switch.h"
#include "standins/host/processes/service_signals.h"

namespace webapi {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// Whether connections wait in the listening socket's queue (level, whatever the loop has seen).
bool ConnectionsWaiting(int listening_fd) {
  pollfd entry{listening_fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// Accepting: every worker waits on the one socket, and one that is woken takes a connection only
// while it is among the least loaded of the open workers (WorkerLoads), one per turn of its loop;
// the rest leave it to them. A worker at its cap stops accepting while another has room, and makes
// room by closing an idle connection only when all are full.
class HttpWorker : public SessionOwner {
 public:
  HttpWorker(net::io_context& io, const ListeningSocket& socket, const WorkerSetup& setup,
             WorkerLoads& loads, int slot)
      : io_(io),
        acceptor_(io, socket.protocol, socket.fd),
        retry_(io),
        setup_(setup),
        limits_(setup.settings.limits),
        loads_(loads),
        slot_(slot),
        serving_euid_(geteuid()),
        serving_egid_(getegid()) {
    error_code ignored;
    acceptor_.non_blocking(true, ignored);  // accept must never wait: the loop waits for it
  }

  void Start() {
    Publish();
    WaitForConnections();
  }

  void Stop() {
    if (stopping_) return;
    stopping_ = true;
    loads_.Leave(slot_);
    error_code ignored;
    // Closes this worker's copy only; the supervisor and the other workers keep theirs.
    acceptor_.close(ignored);
    retry_.cancel();
    std::vector<HttpSession*> open(sessions_.begin(), sessions_.end());
    for (HttpSession* session : open) session->CloseIfIdle();
  }

  void SessionEnded(HttpSession* session) override {
    sessions_.erase(session);
    if (retiring_ && sessions_.empty()) io_.stop();  // the last answer is out
    if (stopping_) return;
    if (accept_paused_) {
      accept_paused_ = false;
      retry_.cancel();
      LookOnNextTurn();  // connections may have queued meanwhile, unannounced
    }
    Publish();
  }

  bool stopping() const override { return stopping_; }

  // While a handler runs this worker takes no connection: the others are told so.
  void AnswerStarts() override {
    in_answer_ = true;
    Publish();
  }

  // A handler that leaves root's ids behind (a privileged section whose restore was refused) would
  // have every later request of this worker run as root: this answer is the worker's last.
  bool IdsIntactAfterAnswer(HttpSession* answering) override {
    in_answer_ = false;
    const uid_t euid = geteuid();
    const gid_t egid = getegid();
    if (euid == serving_euid_ && egid == serving_egid_) {
      Publish();
      return true;
    }
    if (!retiring_) {
      retiring_ = true;
      syslog(LOG_ERR,
             "worker retires: a handler left euid %d, egid %d, where the worker serves with "
             "euid %d, egid %d",
             static_cast<int>(euid), static_cast<int>(egid), static_cast<int>(serving_euid_),
             static_cast<int>(serving_egid_));
      Stop();
      std::vector<HttpSession*> others(sessions_.begin(), sessions_.end());
      for (HttpSession* session : others) {
        if (session != answering) session->Abort();
      }
    }
    return false;
  }

  bool retiring() const { return retiring_; }

 private:
  bool AtCap() const {
    return static_cast<int>(sessions_.size()) >= limits_.max_connections_per_worker;
  }

  void Publish() {
    if (stopping_) return;
    loads_.Publish(slot_, static_cast<int>(sessions_.size()),
                   !accept_paused_ && !in_answer_ && !AtCap());
  }

  // Waits for the socket to announce a connection (announcements come once per connection).
  void WaitForConnections() {
    if (stopping_ || waiting_) return;
    waiting_ = true;
    acceptor_.async_wait(net::ip::tcp::acceptor::wait_read, [this](const error_code& error) {
      waiting_ = false;
      if (error == net::error::operation_aborted) return;
      DecideOnWaitingConnection();
    });
  }

  // Looks at the queue again once the loop has served what else is ready.
  void LookOnNextTurn() {
    if (stopping_ || look_posted_) return;
    look_posted_ = true;
    net::post(io_, [this] {
      look_posted_ = false;
      DecideOnWaitingConnection();
    });
  }

  // A connection may wait: take one, leave it to a less loaded worker, or make room for it.
  void DecideOnWaitingConnection() {
    if (stopping_ || accept_paused_) return;
    if (AtCap()) {
      if (loads_.OthersHaveRoom(slot_, limits_.max_connections_per_worker)) {
        PauseAccepting(HttpSession::Clock::now() + limits_.full_recheck);
        return;
      }
      if (!CloseLongestIdle()) return;  // paused until it may
    } else if (!loads_.AmongLeastLoaded(slot_, limits_.spread_slack)) {
      WaitForConnections();
      if (ConnectionsWaiting(acceptor_.native_handle()))
        RecheckAfter(limits_.left_connection_recheck);
      return;
    }
    AcceptOne();
  }

  void AcceptOne() {
    net::ip::tcp::socket socket(acceptor_.get_executor());
    error_code error;
    acceptor_.accept(socket, error);
    if (error == net::error::would_block || error == net::error::try_again) {
      WaitForConnections();  // another worker took it
      return;
    }
    if (error == net::error::no_descriptors || error == net::error::no_buffer_space ||
        error == net::error::no_memory) {
      PauseAccepting(sessions_.empty() ? HttpSession::Clock::now() + limits_.accept_retry
                                       : HttpSession::Clock::time_point::max());
      return;
    }
    if (!error) {
      auto session = std::make_shared<HttpSession>(std::move(socket), setup_, *this);
      sessions_.insert(session.get());
      Publish();
      session->Start();
    }
    LookOnNextTurn();  // one connection per turn: the worker's clients come first
  }

  void RecheckAfter(std::chrono::milliseconds delay) {
    retry_.expires_after(delay);
    retry_.async_wait([this](const error_code& error) {
      if (!error) DecideOnWaitingConnection();
    });
  }

  // Stops accepting until a session ends, or until the given time.
  void PauseAccepting(HttpSession::Clock::time_point resume_at) {
    accept_paused_ = true;
    Publish();
    retry_.cancel();
    if (resume_at == HttpSession::Clock::time_point::max()) return;
    retry_.expires_at(resume_at);
    retry_.async_wait([this](const error_code& error) {
      if (error || stopping_ || !accept_paused_) return;
      accept_paused_ = false;
      Publish();
      DecideOnWaitingConnection();
    });
  }

  // Makes room for a new connection by closing the one that has waited longest between requests,
  // if it has waited long enough; else pauses accepting until it has.
  bool CloseLongestIdle() {
    HttpSession* longest = nullptr;
    for (HttpSession* session : sessions_) {
      if (session->idle() &&
          (longest == nullptr || session->idle_since() < longest->idle_since())) {
        longest = session;
      }
    }
    if (longest == nullptr) {
      PauseAccepting(HttpSession::Clock::time_point::max());
      return false;
    }
    HttpSession::Clock::time_point closable_at = longest->idle_since() + limits_.min_idle_to_close;
    if (HttpSession::Clock::now() < closable_at || !longest->CloseIfIdle()) {
      PauseAccepting(std::max(closable_at, HttpSession::Clock::now() + limits_.room_retry));
      return false;
    }
    return true;
  }

  net::io_context& io_;
  net::ip::tcp::acceptor acceptor_;
  net::steady_timer retry_;
  const WorkerSetup& setup_;
  const HttpLimits& limits_;
  WorkerLoads& loads_;
  const int slot_;
  // The effective ids the worker took up to serve with.
  const uid_t serving_euid_;
  const gid_t serving_egid_;
  std::unordered_set<HttpSession*> sessions_;
  bool waiting_ = false;      // for the socket to announce a connection
  bool look_posted_ = false;  // a look at the queue on the next turn
  bool accept_paused_ = false;
  bool in_answer_ = false;
  bool stopping_ = false;
  bool retiring_ = false;
};

}  // namespace

int RunWorker(const ModuleSet& modules, const ServeSettings& settings, const StaticPage& page,
              const ListeningSocket& socket, int lifeline_fd, WorkerLoads& loads, int slot) {
  try {
    if (settings.run_as) AdoptAccountIds(*settings.run_as);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "worker cannot take up the run-as account's ids: %s", error.what());
    return kWorkerSetupFailed;
  }
  // Lines go to a pipe to the supervisor; should it be gone, a write must fail, not kill.
  (void)signal(SIGPIPE, SIG_IGN);

  bool retired = false;
  {
    net::io_context io(1);
    WorkerSetup setup{modules, settings, page};
    HttpWorker worker(io, socket, setup, loads, slot);
    net::signal_set signals(io, SIGTERM, SIGINT);
    net::posix::stream_descriptor lifeline(io, lifeline_fd);
    signals.async_wait([&](const error_code& error, int) {
      if (error) return;
      worker.Stop();
      lifeline.cancel();
    });
    // The supervisor holds the pipe's only write end: the pipe turns readable (end of file) when
    // the supervisor stops the service or is gone, however it went.
    lifeline.async_wait(net::posix::stream_descriptor::wait_read, [&](const error_code& error) {
      if (error) return;
      worker.Stop();
      signals.cancel();
    });
    // The supervisor blocks these to take them from a signalfd; here the signal set takes them.
    sigset_t stop_signals = ServiceSignals();
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    syslog(LOG_INFO, "worker ready (euid %d, egid %d)", static_cast<int>(geteuid()),
           static_cast<int>(getegid()));
    worker.Start();
    io.run();
    retired = worker.retiring();
    // A stop signal sent to the whole process group (Ctrl-C on a terminal) reaches the worker as
    // well as the supervisor's own SIGTERM. One that arrived once the signal set is gone would kill
    // the worker on its way out and fail the service's exit; the worker is stopping anyway.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  }
  // The real and saved ids stay root's to the end, so the account never gets to read this
  // process's memory, where the access token and the requests that carried it may linger.
  CheckForLeaksBeforeExit();
  return retired ? kWorkerRetired : 0;
}

}  // namespace webapi
