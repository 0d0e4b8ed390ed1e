#pragma once
// A channel holding at most one value, with any number of senders and one
// receiver. Senders wait while the slot is full, which keeps a fast producer
// in step with its consumer. Once the receiver is released, sends return at
// once and their values are dropped.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace qvl {

template <class T>
class OneSlotChannel {
 public:
  // Waits for the slot; false when the receiver is gone and the value was dropped.
  bool send(T value) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !slot_ || receiver_gone_; });
    if (receiver_gone_) return false;
    slot_.emplace(std::move(value));
    changed_.notify_all();
    return true;
  }

  // The next value, or nothing once the channel is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot_.has_value() || closed_; });
    if (!slot_) return std::nullopt;
    std::optional<T> value = std::move(slot_);
    slot_.reset();
    changed_.notify_all();
    return value;
  }

  // The last sender is gone.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  void release_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    slot_.reset();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> slot_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

}  // namespace qvl
