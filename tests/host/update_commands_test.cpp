/*
 * Tests the update commands that drive the update sidecar. check_launcher_update_beside and
 * download_launcher_update_beside start the sidecar placed beside a given launcher path and write
 * one request line. They echo lines to stdout with a command-specific prefix, and answer with the
 * first line that passes the command's stop test, or with empty text if the output ends first. The
 * download command also emits each line as a progress event; the check emits none. Tests install
 * the scripted fixture under the sidecar's file name and choose a scenario through the version
 * argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/commands/sidecar_commands.h"
#include "lib/commands/update_commands.h"
#include "sidecar_test_support.h"

namespace qvl::commands {
namespace {

using test_support::EventLog;
using test_support::LauncherFolder;
using test_support::RecordedEvent;
using test_support::RecordingApp;
using test_support::StdoutCapture;

// Builds the request text the expected echo and events begin with: all fourteen keys in byte
// order, install_path as the tests pass it, and the newline ending the request. In the raw string
// "C:\\Игры" is the JSON escape of one backslash.
std::string request_line(const std::string& command, const std::string& launcher_version,
                         const std::string& update_guid) {
  return R"({"access_token":"","command":")" + command +
         R"(","full_screen":false,"height":0,"hwid":"","install_path":"C:\\Игры",)"
         R"("launcher_version":")" +
         launcher_version + R"(","optional_mods":[],"profile":"","ram":0,"update_guid":")" +
         update_guid + R"(","user_name":"","user_uuid":"","width":0})" + "\n";
}

// Both stop tests match substrings of the raw line without parsing it, and both need the quoted
// key "Status" with exactly that case. The check test then accepts UP_TO_DATE or UPDATE_AVAILABLE
// anywhere, quoted or not, or "ERROR" in quotes. The download test accepts "ERROR" in quotes, and
// a quoted "DOWNLOADED" stops it even without the key. An empty line meets neither test.
TEST(UpdateStopTests, MatchOnlyTheFixedSubstrings) {
  struct Case {
    const char* line;
    bool check;
    bool download;
  };
  const Case cases[] = {
      {R"({"Status":"UP_TO_DATE","Message":"","Progress":100})", true, false},
      {R"({"Status":"UPDATE_AVAILABLE","Message":"25.4.0","Progress":0})", true, false},
      {R"({"Status":"PROGRESS","Message":"still UP_TO_DATE?","Progress":5})", true, false},
      {R"({"Status":"PROGRESS","Message":"UPDATE_AVAILABLE soon","Progress":5})", true, false},
      {R"({"Status":"ERROR","Message":"no network","Progress":0})", true, true},
      {R"({"Status":"PROGRESS","Message":"an ERROR unquoted","Progress":5})", false, false},
      {R"({"State":"UP_TO_DATE"})", false, false},
      {R"(UP_TO_DATE)", false, false},
      {R"({"Status":"DOWNLOADED","Message":"C:\\new.exe","Progress":100})", false, true},
      {R"("DOWNLOADED" without a status key)", false, true},
      {R"({"Status":"PROGRESS","Message":"DOWNLOADED unquoted","Progress":99})", false, false},
      {R"({"status":"ERROR"})", false, false},
      {R"({"Status":"error"})", false, false},
      // Inside a JSON text the quotes are escaped, so this is not the quoted ERROR.
      {R"({"Status":"PROGRESS","Message":"\"ERROR\" in the message"})", false, false},
      {R"(plain "Status" and "ERROR" anywhere)", true, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meets_check_stop_test(c.line), c.check) << c.line;
    EXPECT_EQ(meets_download_stop_test(c.line), c.download) << c.line;
  }
}

// With no sidecar file beside the given launcher path, both commands fail with the system's
// not-found text rather than answering with empty text.
TEST(UpdateCommands, MissingSidecarRejects) {
  LauncherFolder folder;
  auto app = std::make_shared<RecordingApp>(std::make_shared<EventLog>());
  auto checked = check_launcher_update_beside(folder.launcher_exe(), app, "", "25.3.3");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "No such file or directory (os error 2)");
  auto downloaded = download_launcher_update_beside(folder.launcher_exe(), app, "", "25.3.3", "g");
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), "No such file or directory (os error 2)");
  // The public commands look beside the running executable, where no sidecar is.
  EXPECT_EQ(check_launcher_update(app, "", "25.3.3").error(),
            "No such file or directory (os error 2)");
}

// Before the answer, the "scenario-check" fixture writes lines that mention stop words without
// meeting the check test. The answer comes back byte for byte, CR LF included. In the echo the
// request line comes first, and every line gets one extra newline.
TEST(UpdateCommands, CheckAnswersWithTheStatusLineTerminatorIncluded) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "jzq-launcher-sidecar.exe");
  auto log = std::make_shared<EventLog>();
  StdoutCapture capture;
  auto checked = check_launcher_update_beside(folder.launcher_exe(),
                                              std::make_shared<RecordingApp>(log), "C:\\Игры",
                                              "scenario-check");
  std::string echoed = capture.finish();
  ASSERT_TRUE(checked.ok()) << checked.error();
  // "stdin open": the sidecar's input was still open when it answered.
  const std::string answer =
      "{\"Status\":\"UP_TO_DATE\",\"Message\":\"stdin open\",\"Progress\":100}\r\n";
  EXPECT_EQ(checked.value(), answer);
  EXPECT_TRUE(log->events().empty());  // a check emits no progress
  // p is the prefix put before each line echoed for the check command.
  const std::string p = "Sidecar (check_update): ";
  EXPECT_EQ(echoed, p + request_line("CHECK_UPDATE", "scenario-check", "") + "\n" + p +
                        "checking\n\n" + p + "an ERROR without quotes\n\n" + p +
                        "UP_TO_DATE without the quoted key\n\n" + p + answer + "\n");
}

// Every line, the request first and the answer last, is both emitted as a
// "sidecar-update-progress" event and echoed, in the same order. Five progress lines at 0, 25, 50,
// 75 and 100 come before the answer, none of which meets the download stop test.
TEST(UpdateCommands, DownloadEmitsEveryLineBeforeAnswering) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "jzq-launcher-sidecar.exe");
  auto log = std::make_shared<EventLog>();
  StdoutCapture capture;
  auto downloaded = download_launcher_update_beside(folder.launcher_exe(),
                                                    std::make_shared<RecordingApp>(log),
                                                    "C:\\Игры", "scenario-download", "guid-7");
  std::string echoed = capture.finish();
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  const std::string answer = "\"DOWNLOADED\" without a status key\n";
  EXPECT_EQ(downloaded.value(), answer);

  std::vector<std::string> lines = {request_line("DOWNLOAD_UPDATE", "scenario-download", "guid-7")};
  for (int progress = 0; progress <= 100; progress += 25) {
    lines.push_back(R"({"Status":"PROGRESS","Message":"downloading","Progress":)" +
                    std::to_string(progress) + "}\n");
  }
  lines.push_back(answer);
  std::vector<RecordedEvent> expected;
  std::string expected_echo;
  for (const auto& line : lines) {
    expected.push_back({"sidecar-update-progress", line});
    expected_echo += "Sidecar (download_update): " + line + "\n";
  }
  EXPECT_EQ(log->events(), expected);
  EXPECT_EQ(echoed, expected_echo);
}

// The no-stop scenario ends its output without a stop line. Both commands then succeed with empty
// text, and the download still emitted every line, including the last one without a terminator.
TEST(UpdateCommands, OutputEndingWithoutStopLineAnswersEmptyText) {
  LauncherFolder folder;
  folder.install("scripted_sidecar", "jzq-launcher-sidecar.exe");
  auto check_log = std::make_shared<EventLog>();
  auto download_log = std::make_shared<EventLog>();
  StdoutCapture capture;
  auto checked = check_launcher_update_beside(
      folder.launcher_exe(), std::make_shared<RecordingApp>(check_log), "C:\\Игры",
      "scenario-no-stop");
  auto downloaded = download_launcher_update_beside(
      folder.launcher_exe(), std::make_shared<RecordingApp>(download_log), "C:\\Игры",
      "scenario-no-stop", "");
  capture.finish();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked.value(), "");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(downloaded.value(), "");
  EXPECT_EQ(download_log->events(),
            (std::vector<RecordedEvent>{
                {"sidecar-update-progress", request_line("DOWNLOAD_UPDATE", "scenario-no-stop", "")},
                {"sidecar-update-progress", "line one\n"},
                {"sidecar-update-progress", "last line without terminator"}}));
}

// The 4 MiB install path makes the request larger than a pipe holds, so the write is still blocked
// when exit_at_once exits. The write then fails with EPIPE, and the command rejects with that
// text.
TEST(UpdateCommands, RequestWriteFailureRejects) {
  LauncherFolder folder;
  folder.install("exit_at_once", "jzq-launcher-sidecar.exe");
  // Larger than a pipe holds, so the sidecar exits while the write waits.
  std::string huge_path(4 * 1024 * 1024, 'p');
  auto checked = check_launcher_update_beside(
      folder.launcher_exe(), std::make_shared<RecordingApp>(std::make_shared<EventLog>()),
      huge_path, "25.3.3");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace qvl::commands
