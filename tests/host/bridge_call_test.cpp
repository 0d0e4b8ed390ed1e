// The bridge's platform-neutral half: which messages count as calls of our
// page, and how a call is routed and always answered.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "config/permission_state.h"
#include "shell/common/bridge_call.h"

namespace {

using qvl::shell::Json;

// Every row is read against the same secret. When the message parses and "cmd" is text, a refusal
// names that command, as in "Command greet not allowed by ACL". When the command is absent, not a
// string, or the message is not a JSON object, the name is empty, which leaves two spaces in
// "Command  not allowed by ACL".
TEST(BridgeCallReading, OnlyWellFormedMessagesOfOurPageAreCalls) {
  struct Row {
    const char* name;
    std::string message;
    // Passed as read_page_call's third argument; the "another origin" row shows that false alone
    // refuses a message whose token is correct.
    bool from_own_page;
    // A refusal text means the row must be refused with exactly that text.
    std::optional<std::string> refusal;  // none: a call
  };
  // Rows differ only in message and origin, so each refusal comes from that row's message or flag.
  const std::string token = "secret";
  const Row rows[] = {
      {"call with arguments", R"({"cmd":"greet","args":{"name":"x"},"token":"secret"})", true, std::nullopt},
      {"call without arguments", R"({"cmd":"get_system_ram","token":"secret"})", true, std::nullopt},
      {"empty command name", R"({"cmd":"","token":"secret"})", true, std::nullopt},
      {"wrong token", R"({"cmd":"greet","token":"guess"})", true, "Command greet not allowed by ACL"},
      {"no token", R"({"cmd":"greet"})", true, "Command greet not allowed by ACL"},
      {"token of another type", R"({"cmd":"greet","token":1})", true, "Command greet not allowed by ACL"},
      {"another origin", R"({"cmd":"greet","token":"secret"})", false, "Command greet not allowed by ACL"},
      {"no command", R"({"token":"secret"})", true, "Command  not allowed by ACL"},
      {"command not text", R"({"cmd":5,"token":"secret"})", true, "Command  not allowed by ACL"},
      {"not JSON", "{\"cmd\":\"greet\",", true, "Command  not allowed by ACL"},
      {"not an object", R"(["greet"])", true, "Command  not allowed by ACL"},
      {"empty message", "", true, "Command  not allowed by ACL"},
  };
  // SCOPED_TRACE names the failing row in the output, since the assertions themselves only show
  // the texts.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto call = qvl::shell::read_page_call(row.message, token, row.from_own_page);
    if (row.refusal) {
      // ASSERT stops the test at the first row read wrongly, so error() is only compared for a
      // refused call.
      ASSERT_FALSE(call.ok());
      EXPECT_EQ(call.error(), *row.refusal);
    } else {
      // On failure this prints the refusal text, showing why a message that should be a call was
      // turned away.
      ASSERT_TRUE(call.ok()) << call.error();
    }
  }
  // The object under "args" is carried through as given.
  auto with_args = qvl::shell::read_page_call(R"({"cmd":"greet","args":{"name":"x"},"token":"secret"})", token, true);
  EXPECT_EQ(with_args.value().args, (Json{{"name", "x"}}));
  // With "args" absent the call carries an empty object rather than null, so key lookups in
  // handlers find nothing instead of meeting a non-object.
  auto without_args = qvl::shell::read_page_call(R"({"cmd":"greet","token":"secret"})", token, true);
  EXPECT_EQ(without_args.value().args, Json::object());
  // An empty secret never matches, not even an empty token in the message.
  EXPECT_FALSE(qvl::shell::read_page_call(R"({"cmd":"greet","token":""})", "", true).ok());
}

// Collects what a responder was given; count shows whether one path answered twice or not at all.
struct Answer {
  int count = 0;
  std::optional<Json> value;
  std::optional<std::string> error;
};

// Holds the Answer by reference, so the Answer must outlive the responder; in the routing loop it
// is declared before the invocation that owns the responder.
class RecordingResponder : public qvl::shell::Responder {
 public:
  explicit RecordingResponder(Answer& answer) : answer_(answer) {}
  void resolve(Json value) override {
    ++answer_.count;
    answer_.value = std::move(value);
  }
  void reject(std::string error) override {
    ++answer_.count;
    answer_.error = std::move(error);
  }

 private:
  Answer& answer_;
};

// Claims "close" by resolving with null, throws on "minimize", and returns false for anything else
// so routing decides the answer.
class NamedPlugin : public qvl::shell::Plugin {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(const qvl::config::AdmittedCall& call, qvl::shell::Invocation& invocation) override {
    if (call.command == "minimize") throw std::runtime_error("boom");
    if (call.command == "close") {
      invocation.resolve(nullptr);
      return true;
    }
    // Unclaimed: the "plugin:window|title" row shows routing answers it as "not found".
    return false;
  }
};

// Each command goes through route_call and must get exactly one answer. A handler's own answer
// passes through, a thrown std::exception becomes "command X failed: message", and a JSON type
// error becomes "invalid args for command X: " plus the library text. Unclaimed names become "not
// found", and a plugin command the permissions refuse becomes "not allowed by ACL".
TEST(BridgeCallRouting, EveryPathAnswersOnce) {
  // The rows show plugin:shell|execute refused before lookup, while plugin:dialog|open reaches
  // lookup and, with no such plugin, is not found.
  const auto permissions = qvl::config::build_permission_state("https://api.example.org/api/v1/", "https://www.example.org/");
  std::vector<std::unique_ptr<qvl::shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<NamedPlugin>());
  const qvl::shell::CommandHandler handler = [](qvl::shell::Invocation& invocation) {
    if (invocation.command() == "throws") throw std::runtime_error("body failed");
    // Asking a JSON number for a string throws the library's type_error 302, which routing reports
    // apart from other exceptions.
    if (invocation.command() == "throws-json") (void)Json(5).get<std::string>();
    // The comparison is exact, so "Greet" and "" fall through to "not found".
    if (invocation.command() != "greet") return false;
    invocation.resolve("hello");
    return true;
  };
  struct Row {
    const char* command;
    std::optional<Json> value;
    std::optional<std::string> error;
  };
  const Row rows[] = {
      {"greet", Json("hello"), std::nullopt},
      {"Greet", std::nullopt, "Command Greet not found"},
      {"", std::nullopt, "Command  not found"},
      {"throws", std::nullopt, "command throws failed: body failed"},
      {"throws-json", std::nullopt,
       "invalid args for command throws-json: [json.exception.type_error.302] type must be string, but is number"},
      {"plugin:window|close", Json(nullptr), std::nullopt},
      {"plugin:window|minimize", std::nullopt, "command plugin:window|minimize failed: boom"},
      {"plugin:window|title", std::nullopt, "Command plugin:window|title not found"},
      {"plugin:shell|execute", std::nullopt, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:dialog|open", std::nullopt, "Command plugin:dialog|open not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    Answer answer;
    {
      // The invocation lives in the inner block, so the checks run after it is destroyed; an
      // answer given during destruction would still be counted and show as a count of 2.
      qvl::shell::Invocation invocation(row.command, Json::object(), nullptr, "main",
                                        std::make_unique<RecordingResponder>(answer));
      qvl::shell::route_call(permissions, plugins, handler, invocation);
    }
    // One answer per path, whether it came from the handler, the plugin or routing itself.
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.value, row.value);
    EXPECT_EQ(answer.error, row.error);
  }
}

}  // namespace
