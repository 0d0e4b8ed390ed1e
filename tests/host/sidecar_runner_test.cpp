/*
 * Runs spawn_sidecar end to end against fixture programs. A spawned sidecar gives a child handle
 * that writes to the program's standard input, and a receiver whose receive() yields events until
 * it returns an empty value. Events are stdout lines, stderr lines, errors and termination. The
 * scripted fixture reads a scenario name from its input and acts it out. Each test writes one
 * scenario line, then drains the receiver into short texts and compares the whole sequence at
 * once.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/sidecar/sidecar_runner.h"
#include "sidecar_test_support.h"

namespace qvl {
namespace {

using test_support::fixture_program;
using test_support::LauncherFolder;
using test_support::wait_until;

// Events as short texts, so a whole sequence compares in one expectation.
std::string describe(const SidecarEvent& event) {
  // Overload set for std::visit with one call operator per event type. For Terminated, only the
  // parts present are written, so a normal exit reads "exit:code=0" and signal 9 alone would read
  // "exit:signal=9".
  struct {
    std::string operator()(const StdoutLine& line) { return "out:" + line.bytes; }
    std::string operator()(const StderrLine& line) { return "err:" + line.bytes; }
    std::string operator()(const SidecarError& error) { return "error:" + error.text; }
    std::string operator()(const Terminated& t) {
      return "exit:" + (t.code ? "code=" + std::to_string(*t.code) : "") +
             (t.signal ? "signal=" + std::to_string(*t.signal) : "");
    }
  } visitor;
  return std::visit(visitor, event);
}

// Keeps calling receive() until it gives an empty value, so it returns only after the event stream
// has ended.
std::vector<std::string> drain(SidecarReceiver& receiver) {
  std::vector<std::string> events;
  while (auto event = receiver.receive()) events.push_back(describe(*event));
  return events;
}

// Starts a fixture from the fixture folder; when spawning fails, the failure text is added to the
// test output.
SpawnedSidecar start(const std::string& fixture) {
  auto spawned = spawn_sidecar(SidecarCommand{fixture_program(fixture)});
  if (!spawned) ADD_FAILURE() << spawned.error();
  return std::move(spawned).value();
}

// Error texts are the system message followed by the error number, 2 for a missing file and 13 for
// a refused exec. Mode 0644 has no execute bit, so the exec is refused.
TEST(SidecarRunner, StartFailuresGiveTheSystemText) {
  LauncherFolder folder;
  auto missing = spawn_sidecar(SidecarCommand{folder.path() / "launcher-sidecar.exe"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  auto not_a_program = folder.path() / "plain.exe";
  std::ofstream(not_a_program) << "not a program\n";
  ::chmod(not_a_program.c_str(), 0644);
  auto refused = spawn_sidecar(SidecarCommand{not_a_program});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

TEST(SidecarRunner, ChildGetsOnlyItsStreamsNoArgumentsAndTheLauncherEnvironment) {
  // A descriptor this process leaves inheritable must still not reach the sidecar.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto sidecar = start("scripted_sidecar");
  ::close(leaky);
  ASSERT_TRUE(sidecar.child.write("scenario-environment\n").ok());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const char* path = std::getenv("PATH");
  // argc 1 means only the program name was passed. SIGPIPE is ignored in the child, and its
  // working directory and PATH match this process's.
  EXPECT_EQ(drain(sidecar.receiver),
            (std::vector<std::string>{"out:argc 1\n", "out:fds 0 1 2\n", "out:sigpipe ignored\n",
                                      std::string("out:cwd ") + cwd + "\n",
                                      std::string("out:PATH ") + (path ? path : "") + "\n",
                                      "exit:code=0"}));
}

TEST(SidecarRunner, ReleasingTheChildOnlyClosesStandardInput) {
  auto sidecar = start("scripted_sidecar");
  ASSERT_TRUE(sidecar.child.write("scenario-echo\n").ok());
  // The sidecar answers only after its input has ended, so these events
  // prove the release closed it while the process and its output went on.
  sidecar.child.release();
  EXPECT_EQ(drain(sidecar.receiver),
            (std::vector<std::string>{
                "out:scenario-echo\n",
                "out:{\"Status\":\"FINISHED\",\"Message\":\"done\",\"Progress\":100}\n",
                "exit:code=0"}));
}

// Lines the fixture writes to stderr arrive as err events, and the failing scenario produces no
// lines at all, only an exit with code 3.
TEST(SidecarRunner, StandardErrorLinesAndFailureExitComeAsTheirOwnEvents) {
  auto to_stderr = start("scripted_sidecar");
  ASSERT_TRUE(to_stderr.child.write("scenario-stderr\n").ok());
  EXPECT_EQ(drain(to_stderr.receiver),
            (std::vector<std::string>{"err:{\"Status\":\"ERROR\",\"Message\":\"stderr only\"}\n",
                                      "exit:code=0"}));

  auto failing = start("scripted_sidecar");
  ASSERT_TRUE(failing.child.write("scenario-fail\n").ok());
  EXPECT_EQ(drain(failing.receiver), (std::vector<std::string>{"exit:code=3"}));
}

// The 5 MiB line has no terminator, yet it arrives as one StdoutLine when the output ends, and
// only the exit follows it.
TEST(SidecarRunner, MultiMegabyteLineWithoutTerminatorArrivesWhole) {
  auto sidecar = start("scripted_sidecar");
  ASSERT_TRUE(sidecar.child.write("scenario-long\n").ok());
  auto first = sidecar.receiver.receive();
  ASSERT_TRUE(first.has_value());
  auto* line = std::get_if<StdoutLine>(&*first);
  ASSERT_NE(line, nullptr) << describe(*first);
  EXPECT_EQ(line->bytes.size(), 5u * 1024 * 1024);
  EXPECT_EQ(line->bytes.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(drain(sidecar.receiver), (std::vector<std::string>{"exit:code=0"}));
}

// exit_at_once has already ended with code 1, so this write fails with EPIPE as an error result.
// The test process keeps running, which shows SIGPIPE does not end it.
TEST(SidecarRunner, WriteToEndedSidecarFailsWithoutEndingTheLauncher) {
  auto sidecar = start("exit_at_once");
  EXPECT_EQ(drain(sidecar.receiver), (std::vector<std::string>{"exit:code=1"}));
  auto written = sidecar.child.write("{\"command\":\"LAUNCH\"}\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

// After both releases nobody calls receive(). The fixture writes megabytes and only then creates
// the marker, so the marker appears only if the pipes keep being read. wait_until limits the wait
// to a minute.
TEST(SidecarRunner, ReleasedReceiverLetsTheSidecarWriteOnToItsEnd) {
  LauncherFolder folder;
  auto marker = folder.path() / "flood-done";
  auto sidecar = start("scripted_sidecar");
  ASSERT_TRUE(sidecar.child.write("scenario-flood-mark:" + marker.string() + "\"\n").ok());
  sidecar.receiver.release();
  sidecar.child.release();
  // Megabytes of output with nobody taking events: the marker appears only
  // if the readers kept draining the pipe.
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }));
}

}  // namespace
}  // namespace qvl
