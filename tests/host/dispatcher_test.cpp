// The dispatcher's command table, argument taking and the two small commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/command_args.h"
#include "lib/dispatcher.h"
#include "lib/utf8.h"
#include "shell/common/bridge_call.h"
#include "shell/shell.h"
#include "temp_dir.h"

namespace {

using qvl::shell::Json;

// Records the one answer a call gets, from whatever thread gives it.
struct Answer {
  // Guards every field below, because asynchronous commands answer from their own threads.
  std::mutex mutex;
  std::condition_variable ready;
  int count = 0;
  std::optional<Json> value;
  std::optional<std::string> error;

  // Waits for the first answer up to the limit. It returns false on timeout, so
  // ASSERT_TRUE(wait()) ends the test instead of hanging.
  bool wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return ready.wait_for(lock, limit, [&] { return count > 0; });
  }
};

// Shares ownership of the Answer, so an asynchronous task can still answer after call() has
// returned and its invocation is gone.
class RecordingResponder : public qvl::shell::Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void resolve(Json value) override { record([&] { answer_->value = std::move(value); }); }
  void reject(std::string error) override { record([&] { answer_->error = std::move(error); }); }

 private:
  // Writes the field, counts and notifies all under one lock. A waiter woken by count > 0
  // therefore always sees the value or error that came with it.
  template <class F>
  void record(F f) {
    std::lock_guard lock(answer_->mutex);
    f();
    ++answer_->count;
    answer_->ready.notify_all();
  }
  std::shared_ptr<Answer> answer_;
};

// handled is dispatch_command's own result; answer may still be filling in from a task when the
// Call is returned.
struct Call {
  bool handled;
  std::shared_ptr<Answer> answer;
};

// Dispatches like the bridge does. When the dispatcher does not claim the name, it answers
// "Command X not found" itself, so every call in these tests ends with exactly one answer.
Call call(const std::string& name, Json args) {
  auto answer = std::make_shared<Answer>();
  qvl::shell::Invocation invocation(name, std::move(args), nullptr, "main",
                                    std::make_unique<RecordingResponder>(answer));
  const bool handled = qvl::dispatch_command(invocation);
  if (!handled) {
    // The dispatcher must leave unclaimed commands unanswered; answering here as well would make
    // count 2.
    EXPECT_FALSE(invocation.answered()) << "an unknown command is left to the bridge";
    invocation.reject("Command " + name + " not found");
  }
  return {handled, answer};
}

// Names match byte for byte and whole. Case, a trailing space, an extra suffix and the empty name
// all miss, and plugin-prefixed names are not the dispatcher's.
TEST(Dispatcher, NamesMatchExactlyAndWhole) {
  struct Row {
    const char* name;
    bool handled;
  } rows[] = {
      {"greet", true},          {"get_system_ram", true},   {"Greet", false},
      {"greet ", false},        {"GET_SYSTEM_RAM", false},  {"greetx", false},
      {"", false},              {"plugin:event|listen", false},
  };
  for (const Row& row : rows) {
    // The args carry a name so greet succeeds; get_system_ram ignores them.
    Call c = call(row.name, Json{{"name", "x"}});
    EXPECT_EQ(c.handled, row.handled) << row.name;
    if (!row.handled) {
      EXPECT_EQ(c.answer->error, "Command " + std::string(row.name) + " not found");
    }
    // Unclaimed rows get their single answer from call()'s fallback, claimed ones from the
    // command.
    EXPECT_EQ(c.answer->count, 1) << row.name;
  }
}

// The greeting is the fixed prefix, the name as given and "!". Surrounding spaces are kept, so "
// Иван " yields three spaces after the comma, and an empty name yields "Добро пожаловать, !".
TEST(Dispatcher, GreetAnswersTheNameUnchanged) {
  const std::pair<const char*, const char*> rows[] = {
      {"Steve", "Добро пожаловать, Steve!"},
      {"", "Добро пожаловать, !"},
      {"  Иван ", "Добро пожаловать,   Иван !"},
  };
  for (const auto& [name, expected] : rows) {
    Call c = call("greet", Json{{"name", name}});
    ASSERT_TRUE(c.answer->value) << name;
    EXPECT_EQ(*c.answer->value, expected);
  }
}

// Argument errors read "invalid args `key` for command `cmd`: reason". A missing key gives
// "command cmd missing required key key", and a wrong type names its JSON kind and, for scalars,
// its value, e.g. integer `5`, null, sequence. Args that are an array count as missing every key.
TEST(Dispatcher, ArgumentErrorsUseTheBridgeTexts) {
  struct Row {
    const char* command;
    Json args;
    const char* error;
  } rows[] = {
      {"greet", Json::object(), "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet", Json{{"name", 5}}, "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
      {"greet", Json{{"name", nullptr}}, "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {"greet", Json{{"name", Json::array()}}, "invalid args `name` for command `greet`: invalid type: sequence, expected a string"},
      {"greet", Json::array(), "invalid args `name` for command `greet`: command greet missing required key name"},
      {"get_enabled_mods", Json{{"profile", "p"}},
       "invalid args `installPath` for command `get_enabled_mods`: command get_enabled_mods missing required key installPath"},
      {"apply_launcher_update", Json{{"updatePath", true}},
       "invalid args `updatePath` for command `apply_launcher_update`: invalid type: boolean `true`, expected a string"},
  };
  for (const Row& row : rows) {
    Call c = call(row.command, row.args);
    // Bad arguments are still claimed; the dispatcher answers the error itself instead of leaving
    // "not found" to the bridge.
    EXPECT_TRUE(c.handled);
    EXPECT_FALSE(c.answer->value);
    EXPECT_EQ(c.answer->error, std::string(row.error));
  }
}

// A page string may hold a lone UTF-16 surrogate; the call is read with
// U+FFFD in its place, under its own name, instead of being refused.
TEST(Dispatcher, LoneSurrogatesInArgumentsAreReadAsReplacementCharacters) {
  // json is the JSON text given, and lossy is what json_text_lossy must turn it into.
  struct Row {
    const char* json;
    const char* lossy;
  };
  const Row rows[] = {
      {R"("\ud800")", R"("\ufffd")"},
      {R"("a\udc00b")", R"("a\ufffdb")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},       // a pair stays
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\\ud800")", R"("\\ud800")"},                 // an escaped backslash, not an escape
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},
      {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // raw surrogate bytes
  };
  for (const Row& row : rows) EXPECT_EQ(qvl::json_text_lossy(row.json), row.lossy) << row.json;

  auto read = qvl::shell::read_page_call(R"({"cmd":"greet","args":{"name":"x\ud800y"},"token":"t"})", "t", true);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().command, "greet");
  auto greeted = call(read.value().command, read.value().args);
  ASSERT_TRUE(greeted.handled);
  EXPECT_EQ(greeted.answer->value, Json("Добро пожаловать, x\xEF\xBF\xBDy!"));
}

// Unknown keys are neither errors nor echoed; the RAM answer equals a direct get_system_ram()
// call.
TEST(Dispatcher, ExtraKeysAreIgnored) {
  Call greet = call("greet", Json{{"name", "A"}, {"unused", 1}});
  EXPECT_EQ(greet.answer->value, Json("Добро пожаловать, A!"));
  Call ram = call("get_system_ram", Json{{"anything", true}});
  ASSERT_TRUE(ram.answer->value);
  EXPECT_EQ(*ram.answer->value, Json(qvl::get_system_ram()));
}

// The integer, flag and list kinds, through the reader the commands share.
TEST(CommandArgs, KindsAcceptOnlyTheirValues) {
  // int32 accepts integers from -2147483648 to 2147483647. Floats, strings and booleans are type
  // errors, and integers outside that range are value errors.
  struct Row {
    Json value;
    const char* int32_error;  // nullptr: accepted
  } rows[] = {
      {4096, nullptr},
      {-2147483648LL, nullptr},
      {2147483647, nullptr},
      {4096.5, "invalid type: floating point `4096.5`, expected i32"},
      {"4096", "invalid type: string \"4096\", expected i32"},
      {3000000000LL, "invalid value: integer `3000000000`, expected i32"},
      {-2147483649LL, "invalid value: integer `-2147483649`, expected i32"},
      {true, "invalid type: boolean `true`, expected i32"},
  };
  for (const Row& row : rows) {
    const Json args{{"ram", row.value}};
    qvl::ArgReader reader("launch_game", args);
    // The returned number is compared only for accepted rows; for rejected ones just the recorded
    // error matters.
    const auto n = reader.int32("ram");
    if (row.int32_error == nullptr) {
      EXPECT_FALSE(reader.failed()) << row.value;
      EXPECT_EQ(n, row.value.get<std::int64_t>());
    } else {
      EXPECT_EQ(reader.error(), "invalid args `ram` for command `launch_game`: " + std::string(row.int32_error));
    }
  }

  // texts needs every element to be a string; the first offending element is named in the error,
  // here integer `1`.
  const Json list_args{{"ok", {"a", "b"}}, {"bad", {"a", 1}}};
  qvl::ArgReader lists("launch_game", list_args);
  EXPECT_EQ(lists.texts("ok"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(lists.failed());
  lists.texts("bad");
  EXPECT_EQ(lists.error(), "invalid args `bad` for command `launch_game`: invalid type: integer `1`, expected a string");

  // flag accepts only JSON booleans; 1 is not taken as true.
  const Json flag_args{{"flag", 1}};
  qvl::ArgReader flags("launch_game", flag_args);
  flags.flag("flag");
  EXPECT_EQ(flags.error(), "invalid args `flag` for command `launch_game`: invalid type: integer `1`, expected a boolean");
}

// "profile" is taken, "ram" fails, and the later missing key neither replaces that error nor adds
// one. Only the first failure is reported.
TEST(CommandArgs, FirstFailureWinsAndLaterKeysAreNotTaken) {
  const Json args{{"profile", "p"}, {"ram", "x"}};
  qvl::ArgReader reader("launch_game", args);
  reader.text("profile");
  reader.int32("ram");
  reader.text("missing");
  EXPECT_EQ(reader.error(), "invalid args `ram` for command `launch_game`: invalid type: string \"x\", expected i32");
}

// An asynchronous command answers later, from its task, with the same
// argument texts; the dispatcher returns at once.
TEST(Dispatcher, AsyncCommandsAnswerFromTheirTask) {
  // launch_game is claimed at once but takes its arguments in its task, so the answer arrives
  // through wait(). With width and the rest absent, ram's float error is reported, so ram is
  // checked before them.
  Call c = call("launch_game", Json{{"profile", "p"}, {"accessToken", "t"}, {"userName", "n"}, {"userUuid", "u"},
                                    {"ram", 4096.5}});
  EXPECT_TRUE(c.handled);
  ASSERT_TRUE(c.answer->wait());
  EXPECT_EQ(c.answer->error,
            "invalid args `ram` for command `launch_game`: invalid type: floating point `4096.5`, expected i32");

  // Every key through optionalMods is valid, so the first failure left is the missing installPath.
  Call missing = call("launch_game", Json{{"profile", "p"}, {"accessToken", "t"}, {"userName", "n"}, {"userUuid", "u"},
                                          {"ram", 1}, {"width", 2}, {"height", 3}, {"fullScreen", false},
                                          {"hwid", "h"}, {"optionalMods", Json::array()}});
  ASSERT_TRUE(missing.answer->wait());
  EXPECT_EQ(missing.answer->error,
            "invalid args `installPath` for command `launch_game`: command launch_game missing required key installPath");

  // Only a single answer is required here; its text is not pinned.
  Call width = call("toggle_optional_mod", Json{{"profile", 1}});
  ASSERT_TRUE(width.answer->wait());
  EXPECT_EQ(width.answer->count, 1);
}

// The mods scan reads the file system off the caller's thread (the event
// loop in the launcher); argument errors are still answered at once.
TEST(Dispatcher, ModsScanAnswersFromATaskOfItsOwn) {
  // Mods live under <installPath>/game data/<profile>/mods; the space in "game data" is part of
  // the path.
  qvl::test_support::TempDir dir("qvl-dispatch");
  const auto mods = dir.path() / "game data" / "main" / "mods";
  std::filesystem::create_directories(mods);
  // The listing reports this file as "map-optional-mod", without ".jar".
  std::ofstream(mods / "map-optional-mod.jar") << "jar";

  // Adds the id of the thread that resolved, read after wait().
  struct ThreadAnswer : Answer {
    std::thread::id thread;
  };
  auto answer = std::make_shared<ThreadAnswer>();
  class ThreadResponder : public RecordingResponder {
   public:
    // Both pointers share one object: the base records the answer, and a_ reaches the thread
    // field.
    explicit ThreadResponder(std::shared_ptr<ThreadAnswer> a) : RecordingResponder(a), a_(std::move(a)) {}
    void resolve(Json value) override {
      // Set before record() takes the lock and notifies, so once wait() returns the id is visible
      // to the test thread.
      a_->thread = std::this_thread::get_id();
      RecordingResponder::resolve(std::move(value));
    }

   private:
    std::shared_ptr<ThreadAnswer> a_;
  };
  qvl::shell::Invocation invocation("get_enabled_mods", Json{{"profile", "main"}, {"installPath", dir.path().string()}},
                                    nullptr, "main", std::make_unique<ThreadResponder>(answer));
  // true means claimed; the file listing itself happens later, in a task.
  ASSERT_TRUE(qvl::dispatch_command(invocation));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->value, Json::array({"map-optional-mod"}));
  // The answer came from a real thread other than the caller's; a default id would mean none was
  // recorded.
  EXPECT_NE(answer->thread, std::this_thread::get_id());
  EXPECT_NE(answer->thread, std::thread::id());

  // count is checked without wait(), so a bad profile must be answered before dispatch_command
  // returns.
  Call bad = call("get_enabled_mods", Json{{"profile", 3}, {"installPath", ""}});
  EXPECT_EQ(bad.answer->count, 1) << "argument errors are answered before any task starts";
  EXPECT_EQ(bad.answer->error,
            "invalid args `profile` for command `get_enabled_mods`: invalid type: integer `3`, expected a string");
}

// bytes_to_mib is constexpr. 16 GiB is exactly 16384 MiB, one byte less truncates to 16383, and 0
// stays 0.
TEST(SystemRam, ShiftDropsFractionsOfAMebibyte) {
  static_assert(qvl::bytes_to_mib(16ULL << 30) == 16384);
  static_assert(qvl::bytes_to_mib((16ULL << 30) - 1) == 16383);
  static_assert(qvl::bytes_to_mib(0) == 0);
  // The answer is the kernel's MemTotal (kB) in whole MiB.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  // Reads whitespace-separated tokens; the number after "MemTotal:" is the total in kB.
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> kib;
      break;
    }
  }
  ASSERT_GT(kib, 0u);
  // The kB value shifted right by 10 is whole MiB, e.g. 16314756 kB gives 15932, dropping the 388
  // kB left over.
  EXPECT_EQ(qvl::get_system_ram(), kib >> 10);
}

}  // namespace
