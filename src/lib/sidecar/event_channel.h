#pragma once
// A bounded channel with any number of senders and one receiver that hands
// values over in groups: a sender adds a whole group under one lock, the
// receiver takes everything held at once. A flood of short lines then costs
// one hand-over per group instead of a wake-up of each thread per line.
//
// Senders wait while the channel is full, which keeps a fast producer in
// step with its consumer; a group is always admitted when the channel is
// empty, so a value larger than the bound (one very long line) still passes.
// Once the receiver is released, sends return at once and their values are
// dropped.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "lib/flow_limits.h"

namespace qvl {

using ChannelLimits = FlowLimits;

template <class T>
class GroupChannel {
 public:
  explicit GroupChannel(ChannelLimits limits = {}) : limits_(limits) {}

  // Adds the group in order, waiting for room; `bytes` is its weight against
  // the byte bound. False when the receiver is gone and the group was dropped.
  bool send(std::vector<T>&& group, std::size_t bytes) {
    if (group.empty()) return true;
    std::unique_lock lock(mutex_);
    if (!receiver_gone_ && !flow_admits(limits_, held_.size(), held_bytes_, group.size(), bytes)) {
      ++senders_waiting_;
      room_.wait(lock, [&] {
        return receiver_gone_ || flow_admits(limits_, held_.size(), held_bytes_, group.size(), bytes);
      });
      --senders_waiting_;
    }
    if (receiver_gone_) return false;
    if (held_.empty()) {
      held_ = std::move(group);
    } else {
      held_.insert(held_.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    held_bytes_ += bytes;
    if (receiver_waiting_) values_.notify_one();
    return true;
  }

  bool send(T value, std::size_t bytes = 0) {
    std::vector<T> group;
    group.push_back(std::move(value));
    return send(std::move(group), bytes);
  }

  // Waits until something is held and takes all of it, in order; an empty
  // group once the channel is closed and drained.
  std::vector<T> receive_all() {
    std::unique_lock lock(mutex_);
    if (held_.empty() && !closed_) {
      receiver_waiting_ = true;
      values_.wait(lock, [&] { return !held_.empty() || closed_; });
      receiver_waiting_ = false;
    }
    std::vector<T> taken = std::move(held_);
    held_.clear();
    held_bytes_ = 0;
    if (senders_waiting_ > 0) room_.notify_all();
    return taken;
  }

  // The last sender is gone.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    values_.notify_all();
  }

  void release_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    held_.clear();
    held_bytes_ = 0;
    room_.notify_all();
  }

 private:
  const ChannelLimits limits_;
  std::mutex mutex_;
  std::condition_variable values_;
  std::condition_variable room_;
  std::vector<T> held_;
  std::size_t held_bytes_ = 0;
  int senders_waiting_ = 0;
  bool receiver_waiting_ = false;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

}  // namespace qvl
