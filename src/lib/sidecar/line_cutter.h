#pragma once
// Cuts a sidecar's output stream into lines the way the runner delivers them.
// Each call to feed() gets the bytes of one read from the pipe. Within the
// bytes still unconsumed from that read, a line ends after the first LF; when
// there is no LF, after the first CR; when there is neither, the bytes are kept
// and joined to what the next read brings. Terminators stay in the line.
#include <optional>
#include <string>
#include <string_view>

namespace qvl {

class LineCutter {
 public:
  // Calls emit(std::string&&) once for every line completed by this read.
  template <class Emit>
  void feed(std::string_view chunk, Emit&& emit) {
    // Once a suffix of this read holds no LF, no shorter suffix does either.
    bool lf_left = true;
    while (!chunk.empty()) {
      std::size_t cut = std::string_view::npos;
      if (lf_left) {
        cut = chunk.find('\n');
        if (cut == std::string_view::npos) lf_left = false;
      }
      if (cut == std::string_view::npos) cut = chunk.find('\r');
      if (cut == std::string_view::npos) {
        pending_.append(chunk);
        return;
      }
      pending_.append(chunk.substr(0, cut + 1));
      chunk.remove_prefix(cut + 1);
      std::string line = std::move(pending_);
      pending_.clear();
      emit(std::move(line));
    }
  }

  // At end of stream: the unterminated rest, or nothing when there is none.
  std::optional<std::string> finish() {
    if (pending_.empty()) return std::nullopt;
    std::string rest = std::move(pending_);
    pending_.clear();
    return rest;
  }

 private:
  std::string pending_;
};

}  // namespace qvl
