// A loopback port for a server that cannot be reached or will not answer: one
// that accepts every connection and keeps silent, or, closed, one where
// nothing listens.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace testsupport {

class Listener {
 public:
  explicit Listener(bool silent) {
    fd_ = ListenOnLoopback(port_);
    if (fd_ < 0) return;
    if (!silent) {
      close(fd_);
      fd_ = -1;
      return;
    }
    accepting_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
          const int c = accept(fd_, nullptr, nullptr);
          if (c < 0) continue;
          held_.push_back(c);
          ++accepted_;
        }
      }
    });
  }
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_; }
  // Stops listening and ends every connection it took: a client waiting on
  // one sees it closed.
  void Close() {
    stop_ = true;
    if (accepting_.joinable()) accepting_.join();
    for (int c : held_) close(c);
    held_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread accepting_;
};

}  // namespace testsupport
