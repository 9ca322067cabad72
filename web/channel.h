// A bounded channel of values between threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

// A queue between threads. Senders wait while it is full, so a peer that
// floods the server is slowed at its own socket instead of filling memory.
// The server's loop never waits on it; the client may wait for a value with a
// time-out. Closing wakes every sender and waiting receiver; later sends fail,
// and what was sent before can still be taken. A channel may also bound the
// weight of what it holds (the bytes of lines, say): a sender then waits
// while the values held and its own would weigh more than that, unless the
// channel is empty.
template <class T>
class Channel {
 public:
  using Weigh = std::size_t (*)(const T&);

  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(std::size_t capacity, std::size_t max_weight, Weigh weigh)
      : capacity_(capacity == 0 ? 1 : capacity), max_weight_(max_weight), weigh_(weigh) {}

  // False once the channel is closed (the value is dropped then).
  bool send(T value) {
    const std::size_t weight = weigh_ ? weigh_(value) : 0;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return closed_ || (queue_.size() < capacity_ && (queue_.empty() || weight <= max_weight_ - held_));
    });
    if (closed_) return false;
    queue_.push_back(std::move(value));
    held_ += weight;
    ready_.notify_one();
    return true;
  }

  // The next value, waiting at most `wait` for one; none when none came in
  // time or the channel is closed and empty.
  std::optional<T> recv_for(std::chrono::nanoseconds wait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    return take_front();
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return take_front();
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    room_.notify_all();
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Closed with nothing left to take: the sender is gone for good.
  bool drained() const {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
  }

 private:
  // With the lock held and a value waiting.
  T take_front() {
    T value = std::move(queue_.front());
    queue_.pop_front();
    if (weigh_) held_ -= weigh_(value);
    room_.notify_one();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  std::size_t capacity_;
  std::size_t max_weight_ = 0;
  Weigh weigh_ = nullptr;
  std::size_t held_ = 0;  // the weight of the values held
  bool closed_ = false;
};

}  // namespace velmora
