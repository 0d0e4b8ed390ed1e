#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

#include "lib/commands/update_commands.h"
#include "lib/process_paths.h"

namespace qvl::commands {
namespace {
namespace fs = std::filesystem;

const fs::path kRecorder = fs::path(QVL_FIXTURE_BIN_DIR) / "record_args";
constexpr int kReturnedExitCode = 3;

// Every test folder is prefixed so a leftover is easy to place.
class TempDir : public qvl::test_support::TempDir {
 public:
  TempDir() : qvl::test_support::TempDir("qvl-apply") {}
};

struct Outcome {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string output;  // everything written to the shared standard output
};

// Applying an update ends the calling process, so each call runs in a forked
// child set up as the launcher would be: SIGPIPE ignored, a signal blocked on
// the calling thread, unflushed output, an atexit handler. Standard output is
// a pipe that the started program inherits, so reading it to the end also
// waits for that program. A call that returns prints its error text.
Outcome apply_in_child(const std::string& update_path, const fs::path& working_folder) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(working_folder.c_str()) != 0) ::_exit(100);
    ::setenv("QVL_RECORD_MARK", "inherited", 1);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    std::atexit([] { std::printf("atexit handler ran\n"); });
    // A stray descriptor without close-on-exec, as libraries leave them.
    ::dup2(::open("/dev/null", O_RDONLY), 9);
    std::printf("launcher output before the update\n");  // still buffered: stdout is a pipe
    Error error = apply_launcher_update(update_path);
    const std::string line = "returned: " + error.text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    ::_exit(kReturnedExitCode);
  }
  ::close(out[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

// What a child whose call returned has written.
std::string returned(const std::string& text) {
  return "launcher output before the update\nreturned: " + text + "\n";
}

TEST(ApplyLauncherUpdate, StartsTheProgramWithSkipUpdateAndExitsZero) {
  ASSERT_TRUE(fs::exists(kRecorder)) << kRecorder;
  TempDir dir;
  const Outcome outcome = apply_in_child(kRecorder.string(), dir.path());

  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  std::istringstream lines(outcome.output);
  std::string recorded, line;
  bool flushed = false;
  while (std::getline(lines, line)) {
    if (line == "launcher output before the update") {
      flushed = true;
    } else {
      recorded += line + "\n";
    }
  }
  EXPECT_TRUE(flushed) << "standard output was not flushed before the launcher ended";
  EXPECT_EQ(recorded,
            "argc=2\n"
            "argv[1]=-skip-update\n"
            "cwd=" + dir.path().string() + "\n"
            "env QVL_RECORD_MARK=inherited\n"
            "sigpipe=default\n"
            "sigterm blocked=no\n"
            "fds=0 1 2\n");
}

TEST(ApplyLauncherUpdate, MissingFileIsNotFoundWithThePathAsPassed) {
  TempDir dir;
  const std::string with_nul = kRecorder.string() + std::string("\0.new", 5);
  const std::string cases[] = {
      (dir.path() / "missing" / "launcher").string(),
      "relative/launcher",
      "",
      with_nul,  // must not start the shorter path before the NUL
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    const Outcome outcome = apply_in_child(path, dir.path());
    EXPECT_EQ(outcome.exit_code, kReturnedExitCode);
    EXPECT_EQ(outcome.output, returned("Update file not found: " + path));
  }
}

TEST(ApplyLauncherUpdate, PathThatCannotBeStartedGivesTheSystemsText) {
  TempDir dir;
  const fs::path not_executable = dir.path() / "plain.exe";
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  fs::permissions(not_executable, fs::perms(0644));
  const fs::path not_a_program = dir.path() / "garbage.exe";
  std::ofstream(not_a_program) << std::string("\x01\x02\x03 not a program", 18);
  fs::permissions(not_a_program, fs::perms(0755));
  fs::create_directories(dir.path() / "folder");

  struct Case {
    fs::path path;
    int error;
  };
  const Case cases[] = {
      {not_executable, EACCES},
      {not_a_program, ENOEXEC},
      {dir.path() / "folder", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = apply_in_child(c.path.string(), dir.path());
    EXPECT_EQ(outcome.exit_code, kReturnedExitCode);
    EXPECT_EQ(outcome.output,
              returned("Failed to launch updated launcher: " + os_error_text(c.error)));
  }
}

}  // namespace
}  // namespace qvl::commands
