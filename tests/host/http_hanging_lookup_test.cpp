// The page's HTTP client while a host name lookup never ends, the usual shape
// of a network that is down: a cancel, the client's own time limit and the
// client's end must not wait for the lookup. Each test runs itself again under
// tests/fixtures/programs/hanging_resolver, whose name server never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/permission_state.h"
#include "shell/common/http_client.h"

extern char** environ;

namespace qvl::shell::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far below the resolver's 30 s wait, far above what stopping a transfer takes
// on a loaded machine under a sanitizer.
constexpr auto kPrompt = std::chrono::seconds(3);
// A name that goes to the name server (libcurl answers "localhost" itself).
const std::string kBackend = "https://backend.quorvalen.test";

bool inside_hanging_resolver() { return std::getenv("QVL_HANGING_RESOLVER") != nullptr; }

// Runs the current test again inside the hanging resolver; its exit code.
int rerun_inside_hanging_resolver() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> argv = {std::string(QVL_FIXTURE_BIN_DIR) + "/hanging_resolver",
                                   std::filesystem::read_symlink("/proc/self/exe").string(),
                                   std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Outside, a test only runs itself inside and takes that run's outcome.
class HttpClientHangingLookup : public testing::Test {
 protected:
  void SetUp() override {
    if (inside_hanging_resolver()) return;
    const int code = rerun_inside_hanging_resolver();
    if (code == 77) GTEST_SKIP() << "a mount namespace and port 53 need root";
    EXPECT_EQ(code, 0) << "the test failed inside the hanging resolver (its output is above)";
  }
};

// A loopback port where nothing listens: a connection to it is refused at once.
struct ClosedPort {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  ClosedPort() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
      port = ntohs(at.sin_port);
    }
  }
  ~ClosedPort() { ::close(fd); }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }
};

const ClosedPort& closed_port() {
  static const ClosedPort closed;
  return closed;
}

const config::PermissionState& state() {
  static const config::PermissionState built = config::build_permission_state(kBackend, closed_port().origin());
  return built;
}

// A call through the client: started at once, its answer waited for later.
struct Call {
  std::uint64_t id = 0;
  std::future<Result<FetchResponse>> answer;
};

Call send(HttpClient& client, const std::string& url) {
  auto call = config::admit_call(state(), "plugin:http|fetch", {"main", "main", config::Origin::local_page()});
  EXPECT_TRUE(call.ok());
  FetchRequest request;
  request.url = url;
  auto id = client.fetch(call.value(), std::move(request));
  EXPECT_TRUE(id.ok()) << (id ? "" : id.error());
  auto promise = std::make_shared<std::promise<Result<FetchResponse>>>();
  Call sent{id ? id.value() : 0, promise->get_future()};
  if (id) {
    EXPECT_TRUE(client.send(id.value(), [promise](Result<FetchResponse> r) { promise->set_value(std::move(r)); }).ok());
  }
  return sent;
}

// The answer, or an error saying it did not come within `bound`.
Result<FetchResponse> answer_within(Call& call, Clock::duration bound) {
  if (call.answer.wait_for(bound) != std::future_status::ready) return Error{"no answer in time"};
  return call.answer.get();
}

TEST_F(HttpClientHangingLookup, ACancelAnswersAtOnceAndTheClientGoesOn) {
  if (!inside_hanging_resolver()) return;
  HttpClient client(state(), {});
  for (int round = 0; round < 2; ++round) {
    Call probe = send(client, kBackend + "/api/v1/integrations/sentry/dsn");
    std::this_thread::sleep_for(milliseconds(300));  // the lookup is under way
    ASSERT_EQ(probe.answer.wait_for(milliseconds(0)), std::future_status::timeout) << "the lookup did not hang";
    ASSERT_TRUE(client.cancel(probe.id).ok());
    auto answer = answer_within(probe, kPrompt);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), cancelled_text) << "round " << round;
  }

  // The next request goes out at once and ends on its own merits.
  ASSERT_NE(closed_port().port, 0);
  Call refused = send(client, closed_port().origin() + "/");
  auto answer = answer_within(refused, kPrompt);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("connect"), std::string::npos) << answer.error();
}

TEST_F(HttpClientHangingLookup, TheTimeLimitAndTheClientsEndDoNotWaitForTheLookup) {
  if (!inside_hanging_resolver()) return;
  {
    ClientOptions hurried;
    hurried.time_limit = milliseconds(1000);
    HttpClient client(state(), hurried);
    Call call = send(client, kBackend + "/");
    auto answer = answer_within(call, hurried.time_limit + kPrompt);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
  }

  std::optional<Call> pending;
  Clock::time_point closing;
  {
    HttpClient client(state(), {});
    pending = send(client, kBackend + "/");
    std::this_thread::sleep_for(milliseconds(300));
    closing = Clock::now();
  }
  EXPECT_LT(Clock::now() - closing, kPrompt) << "closing the client waited for the lookup";
  auto answer = answer_within(*pending, milliseconds(0));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), cancelled_text);
}

}  // namespace
}  // namespace qvl::shell::http
