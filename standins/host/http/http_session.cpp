// The connection cycle of a worker.
#include "standins/host/http/http_session.h"

#include <syslog.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>

#include <limits>
#include "standins/host/http/http_answers.h"

namespace webapi {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, const WorkerSetup& setup, SessionOwner& owner)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      setup_(setup),
      limits_(setup.settings.limits),
      owner_(owner),
      screen_(limits_.max_request_line_bytes, limits_.max_head_bytes) {}

void HttpSession::Start() {
  error_code ignored;
  socket_.non_blocking(true, ignored);
  // Answers leave in one write; this keeps them from waiting for the client's delayed ACK.
  socket_.set_option(net::ip::tcp::no_delay(true), ignored);
  error_code error;
  const net::ip::tcp::endpoint local = socket_.local_endpoint(error);
  if (!error) local_address_ = local.address().to_string();
  AwaitRequest();
}

bool HttpSession::CloseIfIdle() {
  if (phase_ != Phase::kIdle) return false;
  error_code error;
  // A next request whose bytes wait in the socket is already being sent: never cut it.
  if (socket_.available(error) > 0 && !error) return false;
  Close();
  return true;
}

void HttpSession::Abort() {
  Close();
}

void HttpSession::AwaitRequest() {
  parser_.emplace();
  // The screen bounds the head before the parser sees any of it, so the parser's own limit must
  // never be what refuses one.
  parser_->header_limit(std::numeric_limits<std::uint32_t>::max());
  parser_->body_limit(limits_.max_body_bytes);
  parser_->eager(false);  // stop after the head, so it is checked before the body is read
  screen_.Reset();
  routed_ = false;
  record_ = AccessRecord();
  if (buffer_.size() > 0) {  // a pipelined request is already here
    phase_ = Phase::kReading;
    request_started_ = Clock::now();
    ArmDeadline(limits_.request_timeout);
    Advance();
    return;
  }
  phase_ = Phase::kIdle;
  idle_since_ = Clock::now();
  buffer_.shrink_to_fit();  // an idle connection holds no buffer
  ArmDeadline(limits_.idle_timeout);
  WaitReadable();
}

void HttpSession::WaitReadable() {
  socket_.async_wait(
      net::ip::tcp::socket::wait_read,
      [self = shared_from_this()](const error_code& error) { self->OnReadable(error); });
}

void HttpSession::OnReadable(const error_code& error) {
  if (phase_ == Phase::kClosing) {
    DiscardUntilClosed();
    return;
  }
  if (phase_ != Phase::kIdle && phase_ != Phase::kReading) return;  // a wait that was cancelled
  if (error) {
    Close();
    return;
  }
  error_code read_error;
  size_t count = socket_.read_some(buffer_.prepare(limits_.read_bytes), read_error);
  if (read_error == net::error::would_block || read_error == net::error::try_again) {
    WaitReadable();
    return;
  }
  if (read_error || count == 0) {
    Close();  // the client closed or reset; nothing can be answered
    return;
  }
  buffer_.commit(count);
  if (phase_ == Phase::kIdle) {
    phase_ = Phase::kReading;
    request_started_ = Clock::now();
    ArmDeadline(limits_.request_timeout);
  }
  Advance();
}

void HttpSession::Advance() {
  if (!parser_->is_header_done()) {
    const char* bytes = static_cast<const char*>(buffer_.data().data());
    HeadVerdict verdict = screen_.Examine(std::string_view(bytes, buffer_.size()));
    if (verdict == HeadVerdict::kNeedMore) {
      WaitReadable();
      return;
    }
    if (verdict != HeadVerdict::kComplete) {
      Refuse(RefusalFor(verdict));
      return;
    }
  }
  while (!parser_->is_done()) {
    if (parser_->is_header_done() && !routed_) {
      if (!RouteOnce(true)) return;
      continue;
    }
    if (buffer_.size() == 0) {
      WaitReadable();
      return;
    }
    error_code error;
    size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error == http::error::need_more) {
      WaitReadable();
      return;
    }
    if (error) {
      // A Content-Length over the limit fails the head itself; the head's routing (the token
      // first) still comes before that answer.
      if (error == http::error::body_limit && !routed_ && !RouteOnce(false)) return;
      Refuse(RefusalFor(error));
      return;
    }
  }
  if (!routed_ && !RouteOnce(true)) return;
  AnswerWholeRequest();
}

// Routes the request by its head; false when the session must not go on reading now (a refusal is
// on its way, or a 100 Continue whose completion resumes reading). A client that expects it is
// invited to send its body only when the body is wanted.
bool HttpSession::RouteOnce(bool want_body) {
  routed_ = true;
  target_ = RouteRequest(parser_->get(), setup_, &record_);
  if (target_.kind == RequestTarget::Kind::kRefused) {
    Refuse(target_.refusal);
    return false;
  }
  parser_->eager(true);
  bool expects_continue =
      want_body && parser_->get().version() >= 11 &&
      boost::beast::iequals(parser_->get()[http::field::expect], "100-continue");
  if (!expects_continue || parser_->is_done() || buffer_.size() > 0) return true;
  // The announced body fits (the parser checked its length): invite it.
  net::async_write(socket_, net::buffer(kContinue, sizeof(kContinue) - 1),
                   [self = shared_from_this()](const error_code& error, size_t) {
                     if (error == net::error::operation_aborted) return;
                     if (error) {
                       self->Close();
                       return;
                     }
                     self->Advance();
                   });
  return false;
}

void HttpSession::AnswerWholeRequest() {
  owner_.AnswerStarts();
  HttpAnswer answer = AnswerRequest(target_, parser_->get(), setup_, local_address_, &record_);
  const bool ids_intact = owner_.IdsIntactAfterAnswer(this);
  // An HTTP/1.0 client keeps the connection only when the answer says keep-alive.
  answer.version(parser_->get().version());
  bool keep_alive = ids_intact && parser_->get().keep_alive() &&
                    answered_ + 1 < limits_.max_requests_per_connection && !owner_.stopping();
  Send(std::move(answer), keep_alive);
}

void HttpSession::Refuse(Refusal refusal) {
  Send(RefusalAnswer(refusal, &record_), false);
}

void HttpSession::Send(HttpAnswer answer, bool keep_alive) {
  phase_ = Phase::kAnswering;
  ++answered_;
  // A refused request leaves the rest of the stream untrusted: nothing after it is read.
  if (answer.result_int() >= 400) keep_alive = false;
  answer.keep_alive(keep_alive);
  if (!answer.has_content_length()) answer.prepare_payload();
  record_.http_status = static_cast<int>(answer.result_int());
  record_.duration =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - request_started_);
  syslog(LOG_INFO, "%s", FormatAccessLine(record_).c_str());
  answer_ = std::move(answer);
  ArmDeadline(limits_.write_timeout);
  // Head and body leave together in one write.
  http::async_write(socket_, answer_,
                    [self = shared_from_this(), keep_alive](const error_code& error, size_t) {
                      self->OnSent(error, keep_alive);
                    });
}

void HttpSession::OnSent(const error_code& error, bool keep_alive) {
  if (phase_ != Phase::kAnswering) return;
  answer_ = HttpAnswer();
  if (error) {
    Close();
    return;
  }
  if (keep_alive) {
    AwaitRequest();
    // A stop that came while the answer went out found this session busy; idle now, it is closed
    // as the stop closes every idle one, or the worker would wait out its idle timeout.
    if (owner_.stopping()) CloseIfIdle();
    return;
  }
  phase_ = Phase::kClosing;
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  discarded_ = 0;
  buffer_.clear();
  ArmDeadline(limits_.discard_timeout);
  DiscardUntilClosed();
}

void HttpSession::DiscardUntilClosed() {
  for (;;) {
    error_code error;
    size_t count = socket_.read_some(buffer_.prepare(limits_.read_bytes), error);
    if (error == net::error::would_block || error == net::error::try_again) break;
    if (error || count == 0 || discarded_ + count > limits_.max_discard_bytes) {
      Close();
      return;
    }
    discarded_ += count;
  }
  WaitReadable();
}

void HttpSession::Close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
  parser_.reset();
  owner_.SessionEnded(this);
}

// The timer is moved only when the new deadline comes sooner than the one it waits for; a wait
// that ends before the latest deadline waits again for the rest, so a phase that ends early costs
// no cancelled wait.
void HttpSession::ArmDeadline(std::chrono::milliseconds duration) {
  deadline_ = Clock::now() + duration;
  if (timer_waiting_ && timer_.expiry() <= deadline_) return;
  WaitForDeadline();
}

void HttpSession::WaitForDeadline() {
  unsigned generation = ++timer_generation_;
  timer_waiting_ = true;
  timer_.expires_at(deadline_);
  timer_.async_wait([self = shared_from_this(), generation](const error_code& error) {
    if (error || generation != self->timer_generation_) return;  // cancelled or replaced
    self->timer_waiting_ = false;
    if (Clock::now() < self->deadline_) {
      self->WaitForDeadline();
      return;
    }
    self->OnDeadline();
  });
}

void HttpSession::OnDeadline() {
  if (phase_ == Phase::kReading) {
    error_code ignored;
    socket_.cancel(ignored);  // the pending wait for more of the request
    Refuse(Refusal::kTimedOut);
    return;
  }
  Close();  // idle too long, an answer the client does not take, or the discard time is over
}

}  // namespace webapi
