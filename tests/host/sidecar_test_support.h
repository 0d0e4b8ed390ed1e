#pragma once
#include "temp_dir.h"
// Helpers for the sidecar tests: a recording application handle, temporary
// launcher folders with fixture sidecars beside the launcher, a capture of the
// process's standard output, and a bounded wait so a broken test fails
// instead of hanging.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace qvl::test_support {

namespace fs = std::filesystem;

struct RecordedEvent {
  std::string name;
  std::string payload;  // the payload's JSON string value
  bool operator==(const RecordedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedEvent& event) {
  return os << event.name << ": " << shell::Json(event.payload).dump();
}

class EventLog {
 public:
  void add(RecordedEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

class RecordingApp : public shell::AppHandle {
 public:
  explicit RecordingApp(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  Status emit(std::string_view event, const shell::Json& payload) override {
    log_->add({std::string(event), payload.get<std::string>()});
    return success();
  }

 private:
  std::shared_ptr<EventLog> log_;
};

// Waits up to a minute; only a hang guard, never a speed check.
inline bool wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline fs::path fixture_program(const std::string& name) {
  return fs::path(QVL_FIXTURE_BIN_DIR) / name;
}

// A fresh folder standing in for the launcher's installation folder.
class LauncherFolder {
 public:
  const fs::path& path() const { return folder_.path(); }
  // Where the launcher executable would be; only its folder matters.
  fs::path launcher_exe() const { return path() / "quorvalen-launcher"; }
  // Puts a fixture program beside the launcher under a sidecar file name.
  void install(const std::string& fixture, const std::string& file_name) const {
    fs::create_symlink(fixture_program(fixture), path() / file_name);
  }

 private:
  qvl::test_support::TempDir folder_{"qvl-sidecar"};
};

// Redirects the process's standard output (descriptor 1) into a temporary
// file until finish().
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 1);
  }
  ~StdoutCapture() { finish(); }

  std::string finish() {
    if (file_ == nullptr) return text_;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    std::rewind(file_);
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, count);
    std::fclose(file_);
    file_ = nullptr;
    return text_;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

}  // namespace qvl::test_support
