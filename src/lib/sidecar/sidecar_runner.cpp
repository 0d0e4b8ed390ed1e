#include "lib/sidecar/sidecar_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/process_paths.h"
#include "lib/sidecar/line_cutter.h"
#include "lib/sidecar/sidecar_path.h"

extern char** environ;

namespace qvl {
namespace {

constexpr std::size_t kReadBufferSize = 8 * 1024;

using Channel = GroupChannel<SidecarEvent>;

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Pipe ends stay clear of 0, 1 and 2, so the child's dup2 onto its standard
// streams can never overwrite another pipe end (the launcher may start with
// some of its own standard streams closed).
int move_above_standard_streams(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
  void close_both() {
    close_fd(read);
    close_fd(write);
  }
};

// Both ends close-on-exec from the start, so no other child started at the
// same moment inherits them.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{os_error_text(errno)};
  Pipe pipe;
  pipe.read = move_above_standard_streams(fds[0]);
  if (pipe.read < 0) {
    int error = errno;
    ::close(fds[1]);
    return Error{os_error_text(error)};
  }
  pipe.write = move_above_standard_streams(fds[1]);
  if (pipe.write < 0) {
    int error = errno;
    close_fd(pipe.read);
    return Error{os_error_text(error)};
  }
  return pipe;
}

// What the three threads of one sidecar share. The threads are created before
// the process, wait here until it has started, and give up if it could not be.
struct SidecarThreads {
  enum class Start { pending, started, failed };

  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  std::mutex mutex;
  std::condition_variable changed;
  Start start = Start::pending;
  pid_t pid = -1;
  int readers_left = 2;

  void set_start(Start outcome, pid_t started_pid) {
    std::lock_guard lock(mutex);
    start = outcome;
    pid = started_pid;
    changed.notify_all();
  }

  // The process id once started, or nothing when the start failed.
  std::optional<pid_t> wait_for_start() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return start != Start::pending; });
    if (start == Start::failed) return std::nullopt;
    return pid;
  }

  void reader_done() {
    std::lock_guard lock(mutex);
    --readers_left;
    changed.notify_all();
  }

  void wait_for_readers() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return readers_left == 0; });
  }
};

void read_stream(std::shared_ptr<SidecarThreads> threads, int fd, bool is_stdout) {
  if (threads->wait_for_start()) {
    Channel& channel = *threads->channel;
    // The lines completed by one read go to the channel as one group.
    std::vector<SidecarEvent> group;
    std::size_t group_bytes = 0;
    auto add_line = [&](std::string&& line) {
      group_bytes += line.size();
      if (is_stdout) {
        group.emplace_back(StdoutLine{std::move(line)});
      } else {
        group.emplace_back(StderrLine{std::move(line)});
      }
    };
    auto send_group = [&] {
      // A false send means the receiver is gone; keep draining the pipe so
      // the sidecar never blocks on a full one.
      channel.send(std::move(group), group_bytes);
      group.clear();
      group_bytes = 0;
    };
    LineCutter cutter;
    char buffer[kReadBufferSize];
    for (;;) {
      ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0) {
        if (errno == EINTR) continue;
        channel.send(SidecarError{os_error_text(errno)});
        break;
      }
      if (count == 0) {
        if (auto rest = cutter.finish()) add_line(std::move(*rest));
        send_group();
        break;
      }
      cutter.feed(std::string_view(buffer, static_cast<std::size_t>(count)), add_line);
      send_group();
    }
  }
  ::close(fd);
  threads->reader_done();
}

// Reaps the process, waits for both readers, sends the last event and closes
// the channel.
void wait_for_exit(std::shared_ptr<SidecarThreads> threads) {
  auto pid = threads->wait_for_start();
  if (!pid) return;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(*pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  int wait_error = waited < 0 ? errno : 0;
  threads->wait_for_readers();
  if (wait_error != 0) {
    threads->channel->send(SidecarError{os_error_text(wait_error)});
  } else {
    Terminated terminated;
    if (WIFEXITED(status)) terminated.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) terminated.signal = WTERMSIG(status);
    threads->channel->send(std::move(terminated));
  }
  threads->channel->close();
}

// posix_spawn's setup objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false;
  bool attributes_ready = false;

  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }

  // Zero on success, else the error number.
  int prepare(int stdin_read, int stdout_write, int stderr_write) {
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return error;
    actions_ready = true;
    if ((error = posix_spawn_file_actions_adddup2(&actions, stdin_read, 0)) != 0) return error;
    if ((error = posix_spawn_file_actions_adddup2(&actions, stdout_write, 1)) != 0) return error;
    if ((error = posix_spawn_file_actions_adddup2(&actions, stderr_write, 2)) != 0) return error;
    // Whatever descriptors other parts of the launcher opened without
    // close-on-exec, the sidecar gets its three streams and nothing else.
    if ((error = posix_spawn_file_actions_addclosefrom_np(&actions, 3)) != 0) return error;

    error = posix_spawnattr_init(&attributes);
    if (error != 0) return error;
    attributes_ready = true;
    // The sidecar starts with no blocked signals. It keeps SIGPIPE ignored,
    // as the launcher has it: a sidecar outlives the launcher, and once the
    // launcher is gone nobody reads its output, so its writes must fail
    // with an error rather than kill it.
    sigset_t mask;
    sigemptyset(&mask);
    if ((error = posix_spawnattr_setsigmask(&attributes, &mask)) != 0) return error;
    return posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
};

}  // namespace

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
  });
}

SidecarReceiver::SidecarReceiver(std::shared_ptr<GroupChannel<SidecarEvent>> channel)
    : channel_(std::move(channel)) {}

SidecarReceiver& SidecarReceiver::operator=(SidecarReceiver&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
    group_ = std::move(other.group_);
    next_ = std::exchange(other.next_, 0);
  }
  return *this;
}

SidecarReceiver::~SidecarReceiver() { release(); }

std::optional<SidecarEvent> SidecarReceiver::receive() {
  if (next_ >= group_.size()) {
    group_ = receive_all();
    next_ = 0;
    if (group_.empty()) return std::nullopt;
  }
  return std::move(group_[next_++]);
}

std::vector<SidecarEvent> SidecarReceiver::receive_all() {
  if (next_ < group_.size()) {
    std::vector<SidecarEvent> rest(std::make_move_iterator(group_.begin() + static_cast<std::ptrdiff_t>(next_)),
                                   std::make_move_iterator(group_.end()));
    group_.clear();
    next_ = 0;
    return rest;
  }
  group_.clear();
  next_ = 0;
  if (!channel_) return {};
  return channel_->receive_all();
}

void SidecarReceiver::release() {
  group_.clear();
  next_ = 0;
  if (channel_) {
    channel_->release_receiver();
    channel_.reset();
  }
}

SidecarChild::SidecarChild(int stdin_fd) : stdin_fd_(stdin_fd) {}

SidecarChild::SidecarChild(SidecarChild&& other) noexcept
    : stdin_fd_(std::exchange(other.stdin_fd_, -1)) {}

SidecarChild& SidecarChild::operator=(SidecarChild&& other) noexcept {
  if (this != &other) {
    release();
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
  }
  return *this;
}

SidecarChild::~SidecarChild() { release(); }

Status SidecarChild::write(std::string_view bytes) {
  if (stdin_fd_ < 0) return Error{os_error_text(EBADF)};
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(stdin_fd_, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return success();
}

void SidecarChild::release() { close_fd(stdin_fd_); }

Result<SidecarCommand> create_sidecar_command(std::string_view name) {
  auto path = resolve_sidecar_path(name);
  if (!path) return Error{path.error()};
  return SidecarCommand{std::move(path).value()};
}

Result<SidecarCommand> create_sidecar_command_beside(const std::filesystem::path& launcher_exe,
                                                     std::string_view name) {
  auto path = resolve_sidecar_path_beside(launcher_exe, name);
  if (!path) return Error{path.error()};
  return SidecarCommand{std::move(path).value()};
}

Result<SpawnedSidecar> spawn_sidecar(const SidecarCommand& command) {
  ignore_sigpipe();

  auto stdin_pipe = make_pipe();
  if (!stdin_pipe) return Error{stdin_pipe.error()};
  Pipe in = stdin_pipe.value();
  auto stdout_pipe = make_pipe();
  if (!stdout_pipe) {
    in.close_both();
    return Error{stdout_pipe.error()};
  }
  Pipe out = stdout_pipe.value();
  auto stderr_pipe = make_pipe();
  if (!stderr_pipe) {
    in.close_both();
    out.close_both();
    return Error{stderr_pipe.error()};
  }
  Pipe err = stderr_pipe.value();

  auto fail = [&](int error) -> Error {
    in.close_both();
    out.close_both();
    err.close_both();
    return Error{os_error_text(error)};
  };

  // Threads first: if one cannot be created, no process has been started yet.
  auto threads = std::make_shared<SidecarThreads>();
  try {
    std::thread(read_stream, threads, out.read, true).detach();
    out.read = -1;  // now the stdout reader's
    std::thread(read_stream, threads, err.read, false).detach();
    err.read = -1;  // now the stderr reader's
    std::thread(wait_for_exit, threads).detach();
  } catch (const std::system_error& error) {
    threads->set_start(SidecarThreads::Start::failed, -1);
    return fail(error.code().value());
  }

  SpawnSetup setup;
  int error = setup.prepare(in.read, out.write, err.write);
  pid_t pid = -1;
  if (error == 0) {
    std::string program = command.program.string();
    char* argv[] = {program.data(), nullptr};
    error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ);
  }
  if (error != 0) {
    threads->set_start(SidecarThreads::Start::failed, -1);
    return fail(error);
  }

  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  threads->set_start(SidecarThreads::Start::started, pid);
  return SpawnedSidecar{SidecarReceiver(threads->channel), SidecarChild(std::exchange(in.write, -1))};
}

}  // namespace qvl
