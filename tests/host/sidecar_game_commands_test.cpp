/*
 * Tests of the game commands' sidecar path. Each test makes a launcher folder and may install a
 * test program there as launcher-sidecar.exe. It calls launch_game_beside or
 * toggle_optional_mod_beside with a recording application handle, then waits until the forwarding
 * task drops that handle. Only then does it compare the recorded sidecar-log events and the
 * captured standard-output echo. The profile names the scenario the scripted sidecar plays, so the
 * tests must not finish a capture or read a log before the task has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/commands/game_commands.h"
#include "lib/commands/sidecar_commands.h"
#include "sidecar_test_support.h"

namespace qvl::commands {
namespace {

using test_support::EventLog;
using test_support::LauncherFolder;
using test_support::RecordedEvent;
using test_support::RecordingApp;
using test_support::StdoutCapture;
using test_support::wait_until;

// The closing status line the scripted sidecar writes; relayed lines keep their LF, so the
// expected payloads keep it too.
const std::string kFinished = "{\"Status\":\"FINISHED\",\"Message\":\"done\",\"Progress\":100}\n";

// Every field gets a value that differs from its default, including a Cyrillic user name and a
// backslash path, so the request test sees how each one is encoded in JSON and that optional_mods
// keep the order given here.
LaunchGameArgs launch_args(std::string profile) {
  LaunchGameArgs args;
  args.profile = std::move(profile);
  args.access_token = "token-1";
  args.user_name = "Игрок";
  args.user_uuid = "uuid-1";
  args.ram = 4096;
  args.width = 1280;
  args.height = 720;
  args.full_screen = true;
  args.hwid = "hwid-1";
  args.optional_mods = {"b-optional-mod", "a-optional-mod"};
  args.install_path = "D:\\Games";
  return args;
}

// The toggle test expects ram, width, height, full_screen and optional_mods to go out as zero,
// false and empty, so none of them are set here.
ToggleOptionalModArgs toggle_args(std::string profile) {
  ToggleOptionalModArgs args;
  args.profile = std::move(profile);
  args.access_token = "token-1";
  args.user_name = "Игрок";
  args.user_uuid = "uuid-1";
  args.hwid = "hwid-1";
  args.mod_name = "shaders";
  args.mod_enabled = true;
  args.install_path = "";
  return args;
}

// One call with a recording application handle. The forwarding task holds
// the only other reference to the handle, so its expiry means the task ended.
struct Call {
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::weak_ptr<shell::AppHandle> watch;

  // Each call makes a fresh handle and points watch at it, so one Call serves exactly one command
  // call.
  std::shared_ptr<shell::AppHandle> app() {
    auto app = std::make_shared<RecordingApp>(log);
    watch = app;
    return app;
  }
  // A false result means the handle never expired within wait_until's polling, which the tests
  // report as a forwarding task that did not end.
  bool task_ended() const {
    return wait_until([&] { return watch.expired(); });
  }
};

TEST(GameCommands, MissingSidecarRejectsAndStartsNothing) {
  LauncherFolder folder;
  Call launch;
  // With no sidecar file the spawn fails, the call returns the OS error text, and the handle is
  // already released when it returns.
  auto launched = launch_game_beside(folder.launcher_exe(), launch.app(), launch_args("P"));
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(launch.watch.expired());  // no forwarding task holds the handle

  Call toggle;
  auto toggled = toggle_optional_mod_beside(folder.launcher_exe(), toggle.app(), toggle_args("P"));
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(toggle.watch.expired());

  // The public commands look beside the running executable, where no sidecar is.
  EXPECT_EQ(launch_game(Call().app(), launch_args("P")).error(),
            "No such file or directory (os error 2)");
}

TEST(GameCommands, LaunchWritesTheRequestLineAndRelaysEveryStdoutLine) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "launcher-sidecar.exe");
  Call call;
  StdoutCapture capture;
  // The capture starts before the call because the relay echoes each line to standard output while
  // it forwards it.
  auto launched = launch_game_beside(folder.launcher_exe(), call.app(), launch_args("scenario-echo"));
  // Waiting for the task before finish() ensures every echo has been written, including the one
  // for the last line.
  ASSERT_TRUE(call.task_ended());
  std::string echoed = capture.finish();
  ASSERT_TRUE(launched.ok()) << launched.error();
  EXPECT_EQ(launched.value(), "Sidecar started");

  // The sidecar echoes the line it received and answers only once its input
  // has closed: the request went out whole and the input was released.
  const std::string request =
      R"({"command":"LAUNCH","profile":"scenario-echo","access_token":"token-1",)"
      R"("user_name":"Игрок","user_uuid":"uuid-1","ram":4096,"width":1280,"height":720,)"
      R"("full_screen":true,"hwid":"hwid-1","optional_mods":["b-optional-mod","a-optional-mod"],)"
      R"("install_path":"D:\\Games"})"
      "\n";
  // The echo scenario first sends back the request line it read, then the finished line, and both
  // arrive as separate events.
  EXPECT_EQ(call.log->events(), (std::vector<RecordedEvent>{{"sidecar-log", request},
                                                             {"sidecar-log", kFinished}}));
  // Each echoed line is the prefix, then the payload with its own LF, then one more LF.
  EXPECT_EQ(echoed, "Sidecar: " + request + "\nSidecar: " + kFinished + "\n");
}

TEST(GameCommands, ToggleSendsNoLaunchSettings) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "launcher-sidecar.exe");
  Call call;
  StdoutCapture capture;
  auto toggled =
      toggle_optional_mod_beside(folder.launcher_exe(), call.app(), toggle_args("scenario-echo"));
  ASSERT_TRUE(call.task_ended());
  std::string echoed = capture.finish();
  ASSERT_TRUE(toggled.ok()) << toggled.error();
  EXPECT_EQ(toggled.value(), "Sidecar toggle mod started");

  const std::string request =
      R"({"command":"TOGGLE_MOD","profile":"scenario-echo","access_token":"token-1",)"
      R"("user_name":"Игрок","user_uuid":"uuid-1","ram":0,"width":0,"height":0,)"
      R"("full_screen":false,"hwid":"hwid-1","optional_mods":[],"mod_name":"shaders",)"
      R"("mod_enabled":true,"install_path":""})"
      "\n";
  EXPECT_EQ(call.log->events(), (std::vector<RecordedEvent>{{"sidecar-log", request},
                                                             {"sidecar-log", kFinished}}));
  // Toggle runs echo under their own prefix, which tells them apart from launch runs on standard
  // output.
  EXPECT_EQ(echoed, "Sidecar (toggle): " + request + "\nSidecar (toggle): " + kFinished + "\n");
}

TEST(GameCommands, StandardErrorNeverReachesThePage) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "launcher-sidecar.exe");
  Call call;
  StdoutCapture capture;
  auto launched = launch_game_beside(folder.launcher_exe(), call.app(), launch_args("scenario-stderr"));
  ASSERT_TRUE(call.task_ended());
  std::string echoed = capture.finish();
  ASSERT_TRUE(launched.ok()) << launched.error();
  // This scenario writes only to standard error, so neither the page events nor the echo may
  // contain anything.
  EXPECT_TRUE(call.log->events().empty());
  EXPECT_EQ(echoed, "");
}

// A launch sidecar that ends abnormally while its own lines left the run open
// is followed by one ERROR line of the launcher's own; it is not echoed as
// the sidecar's. A toggle sidecar's exit is not looked at.
TEST(GameCommands, AbnormalEndOfAnOpenLaunchRunAddsOneErrorLine) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "launcher-sidecar.exe");
  const std::string progress = "{\"Status\":\"PROGRESS\",\"Message\":\"m\",\"Progress\":5}\n";
  const std::string reopened_error = "{\"Status\":\"ERROR\",\"Message\":\"first\"}\n";
  const std::string reopened_init = "{\"Status\":\"INITIALIZING\",\"Message\":\"again\",\"Progress\":0}\n";
  struct Row {
    const char* scenario;
    std::vector<std::string> lines;
  };
  // Rows: exit code 3 with no lines of its own gets one ERROR line; signal 9 after a PROGRESS line
  // gets one; an exit after FINISHED gets nothing added; an INITIALIZING line after an ERROR
  // reopens the run, so exit 2 gets one.
  const Row rows[] = {
      {"scenario-fail", {"{\"Status\":\"ERROR\",\"Message\":\"Игра завершилась с ошибкой (код 3)\"}\n"}},
      {"scenario-killed", {progress, "{\"Status\":\"ERROR\",\"Message\":\"Игра завершилась по сигналу 9\"}\n"}},
      {"scenario-finished-fail", {kFinished}},
      {"scenario-reopened-fail",
       {reopened_error, reopened_init,
        "{\"Status\":\"ERROR\",\"Message\":\"Игра завершилась с ошибкой (код 2)\"}\n"}},
      {"scenario-stderr", {}},  // exit 0 without a final status: nothing added
  };
  for (const Row& row : rows) {
    Call call;
    StdoutCapture capture;
    auto launched = launch_game_beside(folder.launcher_exe(), call.app(), launch_args(row.scenario));
    ASSERT_TRUE(call.task_ended()) << row.scenario;
    std::string echoed = capture.finish();
    ASSERT_TRUE(launched.ok()) << row.scenario << ": " << launched.error();
    std::vector<RecordedEvent> expected;
    for (const std::string& line : row.lines) expected.push_back({"sidecar-log", line});
    EXPECT_EQ(call.log->events(), expected) << row.scenario;
    // The launcher's own ERROR text goes to the page only; finding it in the echo would mean it
    // was echoed as the sidecar's line.
    EXPECT_EQ(echoed.find("Игра завершилась"), std::string::npos) << row.scenario;
  }

  Call toggle;
  StdoutCapture capture;
  // The same failing scenario under toggle: the call succeeds, and its exit status produces no
  // event at all.
  ASSERT_TRUE(toggle_optional_mod_beside(folder.launcher_exe(), toggle.app(), toggle_args("scenario-fail")).ok());
  ASSERT_TRUE(toggle.task_ended());
  capture.finish();
  EXPECT_TRUE(toggle.log->events().empty());
}

TEST(GameCommands, SidecarGoneBeforeTheRequestRejectsWithTheWriteError) {
  LauncherFolder folder;
  folder.install("exit_at_once", "launcher-sidecar.exe");
  // Larger than a pipe holds, so the write is still under way when the
  // sidecar exits without reading.
  LaunchGameArgs args = launch_args("P");
  // Four MiB is far more than a pipe buffer holds, so the request write is still blocked when
  // exit_at_once exits, and the call fails with the broken-pipe error.
  args.hwid.assign(4 * 1024 * 1024, 'h');
  Call call;
  auto launched = launch_game_beside(folder.launcher_exe(), call.app(), std::move(args));
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "Broken pipe (os error 32)");
  EXPECT_TRUE(call.watch.expired());  // no forwarding task was started
}

TEST(GameCommands, TwoLaunchesAtOnceKeepEachSidecarsOrder) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "launcher-sidecar.exe");
  auto log = std::make_shared<EventLog>();
  std::weak_ptr<shell::AppHandle> watch_a, watch_b;
  // Both results start as errors, so a thread that never assigned its result fails the ASSERT
  // below.
  Result<std::string> result_a = Error{"not run"};
  Result<std::string> result_b = Error{"not run"};
  StdoutCapture capture;
  {
    auto app_a = std::make_shared<RecordingApp>(log);
    auto app_b = std::make_shared<RecordingApp>(log);
    watch_a = app_a;
    watch_b = app_b;
    std::thread a([&, app = std::move(app_a)]() mutable {
      result_a = launch_game_beside(folder.launcher_exe(), std::move(app),
                                    launch_args("scenario-count-A"));
    });
    std::thread b([&, app = std::move(app_b)]() mutable {
      result_b = launch_game_beside(folder.launcher_exe(), std::move(app),
                                    launch_args("scenario-count-B"));
    });
    a.join();
    b.join();
  }
  ASSERT_TRUE(wait_until([&] { return watch_a.expired() && watch_b.expired(); }));
  capture.finish();
  ASSERT_TRUE(result_a.ok()) << result_a.error();
  ASSERT_TRUE(result_b.ok()) << result_b.error();

  // The two sidecars' lines may interleave in the shared log. Each sidecar's own lines, picked out
  // by their first letter, must count up from 0 with no gap or repeat.
  int next_a = 0, next_b = 0;
  for (const auto& event : log->events()) {
    ASSERT_EQ(event.name, "sidecar-log");
    if (event.payload[0] == 'A') {
      EXPECT_EQ(event.payload, "A " + std::to_string(next_a++) + "\n");
    } else {
      EXPECT_EQ(event.payload, "B " + std::to_string(next_b++) + "\n");
    }
  }
  // The two 2000 totals prove that no line of either sidecar was dropped.
  EXPECT_EQ(next_a, 2000);
  EXPECT_EQ(next_b, 2000);
}

}  // namespace
}  // namespace qvl::commands
