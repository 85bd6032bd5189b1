// One client connection of a worker: reads requests as their bytes arrive, answers each when it is
// whole, and keeps the connection between requests, all on the worker's event loop.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "standins/host/access/access_log.h"
#include "standins/host/http/http_messages.h"
#include "standins/host/http/request_head_screen.h"
#include "standins/host/http/request_routing.h"
#include "standins/host/http/worker_setup.h"

namespace webapi {

class HttpSession;

// What a session needs of the worker that holds it.
class SessionOwner {
 public:
  virtual ~SessionOwner() = default;
  // The session has closed its connection; called once.
  virtual void SessionEnded(HttpSession* session) = 0;
  // True once the worker stops: answers then close their connections.
  virtual bool stopping() const = 0;
  // Called before a whole request's answer is made (its handler, if any, runs in between) ...
  virtual void AnswerStarts() = 0;
  // ... and after: true when the process still has the effective ids it serves with. False makes
  // that answer the connection's last; the owner then ends every other session and, once this one
  // ends, the worker.
  virtual bool IdsIntactAfterAnswer(HttpSession* session) = 0;
};

// The cycle: wait for a request's first byte (idle) → read and screen its head → route it by its
// head → read its body → answer → write → wait again, or close. One deadline timer bounds each
// phase (HttpLimits); every failure to read a request ends in Refuse. Owned through shared_ptr by
// the handlers it has pending; runs on one thread.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  using Clock = std::chrono::steady_clock;

  HttpSession(boost::asio::ip::tcp::socket socket, const WorkerSetup& setup, SessionOwner& owner);

  void Start();

  // Closes the connection when it waits between requests and nothing of a next request has
  // arrived; true when it closed.
  bool CloseIfIdle();

  // Closes the connection whatever it is doing; an answer being written is lost.
  void Abort();

  // True while waiting between requests; idle_since tells since when.
  bool idle() const { return phase_ == Phase::kIdle; }
  Clock::time_point idle_since() const { return idle_since_; }

 private:
  enum class Phase { kIdle, kReading, kAnswering, kClosing, kClosed };

  void AwaitRequest();
  void WaitReadable();
  void OnReadable(const boost::system::error_code& error);
  void Advance();
  bool RouteOnce(bool want_body);
  void AnswerWholeRequest();
  void Refuse(Refusal refusal);
  void Send(HttpAnswer answer, bool keep_alive);
  void OnSent(const boost::system::error_code& error, bool keep_alive);
  void DiscardUntilClosed();
  void Close();
  void ArmDeadline(std::chrono::milliseconds duration);
  void WaitForDeadline();
  void OnDeadline();

  boost::asio::ip::tcp::socket socket_;
  // The current phase's deadline, and the timer that waits for it (or for an earlier one).
  Clock::time_point deadline_;
  boost::asio::steady_timer timer_;
  bool timer_waiting_ = false;
  unsigned timer_generation_ = 0;
  const WorkerSetup& setup_;
  const HttpLimits& limits_;
  SessionOwner& owner_;
  Phase phase_ = Phase::kIdle;
  Clock::time_point idle_since_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  RequestHeadScreen screen_;
  bool routed_ = false;
  RequestTarget target_;
  // The address the client reached the host on, numeric: one of the host's own names.
  std::string local_address_;
  AccessRecord record_;
  Clock::time_point request_started_;
  int answered_ = 0;
  size_t discarded_ = 0;
  // The answer being written; it must live until the write completes.
  HttpAnswer answer_;
};

}  // namespace webapi
