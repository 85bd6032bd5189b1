// Every frame that crosses a device of the test's own namespace while the capture lives, as the
// bytes on the wire: what someone on the link would see of a push.
#pragma once

#include <mutex>
#include <string>
#include <thread>

class LinkCapture {
 public:
  // Starts capturing on the device. Throws std::runtime_error when it cannot (it needs root).
  explicit LinkCapture(const std::string& device);
  ~LinkCapture();
  LinkCapture(const LinkCapture&) = delete;
  LinkCapture& operator=(const LinkCapture&) = delete;

  // Stops capturing: the frames seen, one after another.
  std::string Stop();

 private:
  void Capture();
  // Tells the thread to stop and joins it, once.
  void EndThread() noexcept;

  int socket_ = -1;
  int stop_ = -1;  // an eventfd, written to stop
  std::thread thread_;
  std::mutex lock_;
  std::string frames_;
};

// Whether the bytes hold the user's name as the daemon's login line sends it in the clear: the
// name, a blank and the 22 characters of the password's challenge response.
bool HoldsLoginLine(const std::string& bytes, const std::string& user);
