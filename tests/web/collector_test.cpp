// The reporter against a stand-in collector that reads every envelope with the
// Sentry SDK's own parser (tests/support/sentry_collector.py, run by the
// system's python3 with the Debian package python3-sentry-sdk): errors,
// transactions, a refusal, panics of the process and the flush bound. Without
// the SDK the collector reads the posts strictly on its own, every check but
// the SDK's reading runs, and the tests that needed the SDK then skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/base/disk.h"
#include "core/base/text.h"
#include "core/data/game_data.h"
#include "core/rules/campaign.h"
#include "server/online/stage_transaction.h"
#include "tests/support/http_peers.h"
#include "tests/support/online_peers.h"
#include "tests/support/peers.h"
#include "tests/support/server_process.h"
#include "tests/support/service.h"
#include "web/error_reporter.h"
#include "web/json_parser.h"
#include "web/sockets.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr const char* python = "/usr/bin/python3";
constexpr const char* auth = "Sentry sentry_version=7, sentry_key=pubkey, sentry_client=velmora/0.3.0";

// The collector script as a child process, recording into a file of its own.
class Collector {
 public:
  explicit Collector(const char* mode) {
    char folder[] = "/tmp/velmora-collector-XXXXXX";
    if (::mkdtemp(folder) == nullptr) panic("cannot make a temporary folder");
    folder_ = folder;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) panic("pipe");
    pid_ = ::fork();
    if (pid_ < 0) panic("fork");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/support/sentry_collector.py";
      const std::string record = folder_ + "/record";
      ::execl(python, python, script.c_str(), mode, record.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = Fd(out[0]);
    port_ = read_port();
  }
  ~Collector() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  std::uint16_t port() const { return port_; }
  std::string dsn() const { return "http://pubkey:s3cret@127.0.0.1:" + std::to_string(port_) + "/sub/42"; }

  // One parsed object per post received so far.
  std::vector<JsonValue> records() const {
    std::vector<JsonValue> out;
    auto text = RealDisk().read_file(folder_ + "/record", 1 << 24);
    if (!text) return out;
    for_each_line(*text, [&](std::uint64_t, std::string_view line) {
      JsonCursor cursor{line, 0};
      auto value = json_parse(cursor);
      EXPECT_TRUE(value) << line;
      if (value) out.push_back(std::move(*value));
    });
    return out;
  }

 private:
  std::uint16_t read_port() {
    std::string line;
    char c = 0;
    pollfd p{out_.get(), POLLIN, 0};
    while (line.size() < 100 && ::poll(&p, 1, 10000) > 0 && ::read(out_.get(), &c, 1) == 1 && c != '\n') line += c;
    if (!line.starts_with("LISTENING ")) {
      ADD_FAILURE() << "the collector did not start: " << line;
      return 0;
    }
    return static_cast<std::uint16_t>(parse_unsigned(std::string_view(line).substr(10), 65535).value_or(0));
  }

  std::string folder_;
  pid_t pid_ = -1;
  Fd out_;
  std::uint16_t port_ = 0;
};

std::vector<std::string> keys_of(const JsonValue* object) {
  std::vector<std::string> keys;
  if (object && object->as_obj()) {
    for (const auto& [key, value] : *object->as_obj()) keys.push_back(key);
  }
  return keys;
}

// The value at a path of object keys and array indices ("0", "1", ...).
const JsonValue* at(const JsonValue& root, std::initializer_list<std::string_view> path) {
  const JsonValue* v = &root;
  for (std::string_view step : path) {
    if (!v) return nullptr;
    if (const auto* elements = v->as_arr()) {
      const auto index = parse_unsigned(step);
      v = index && *index < elements->size() ? &(*elements)[*index] : nullptr;
    } else {
      v = v->get(step);
    }
  }
  return v;
}

std::string text_at(const JsonValue& root, std::initializer_list<std::string_view> path) {
  const JsonValue* v = at(root, path);
  return v && v->as_str() ? *v->as_str() : "<missing>";
}

std::int64_t number_at(const JsonValue& root, std::initializer_list<std::string_view> path) {
  const JsonValue* v = at(root, path);
  return v && v->as_num() ? *v->as_num() : -1;
}

bool is_timestamp(const std::string& t) {
  return t.size() == 27 && t[4] == '-' && t[10] == 'T' && t[19] == '.' && t.back() == 'Z';
}

// The checks every post shares: the request, the envelope header, one item
// whose length and type agree, and no fault in the bytes.
const JsonValue* check_post(const JsonValue& post, const std::string& dsn, std::string_view type) {
  EXPECT_EQ(text_at(post, {"method"}), "POST");
  EXPECT_EQ(text_at(post, {"path"}), "/sub/api/42/envelope/");
  EXPECT_EQ(text_at(post, {"auth"}), auth);
  EXPECT_EQ(text_at(post, {"content_type"}), "application/x-sentry-envelope");
  EXPECT_EQ(text_at(post, {"reader"}), testing::have_sentry_sdk() ? "sentry_sdk" : "strict");
  const JsonValue* faults = at(post, {"faults"});
  EXPECT_TRUE(faults && faults->as_arr() && faults->as_arr()->empty()) << "faults in the envelope";
  EXPECT_EQ(keys_of(at(post, {"headers"})), (std::vector<std::string>{"event_id", "dsn", "sent_at"}));
  EXPECT_EQ(text_at(post, {"headers", "dsn"}), dsn);
  EXPECT_TRUE(is_timestamp(text_at(post, {"headers", "sent_at"})));
  EXPECT_EQ(keys_of(at(post, {"items", "0", "headers"})), (std::vector<std::string>{"type", "length"}));
  EXPECT_EQ(text_at(post, {"items", "0", "headers", "type"}), type);
  EXPECT_EQ(at(post, {"items", "1"}), nullptr);
  const JsonValue* payload = at(post, {"items", "0", "payload"});
  EXPECT_TRUE(payload && payload->as_obj()) << "the SDK found no " << type;
  if (!payload || !payload->as_obj()) return nullptr;
  EXPECT_EQ(text_at(*payload, {"event_id"}), text_at(post, {"headers", "event_id"}));
  EXPECT_EQ(text_at(*payload, {"event_id"}).size(), 32u);
  EXPECT_TRUE(is_timestamp(text_at(*payload, {"timestamp"})));
  EXPECT_EQ(text_at(*payload, {"release"}), "some-velmora@0.3.0");
  EXPECT_EQ(text_at(*payload, {"sdk", "name"}), "velmora.web");
  return payload;
}

// The last transaction the collector received, checked as every post is.
std::optional<JsonValue> last_transaction(const Collector& collector) {
  std::optional<JsonValue> tx;
  for (const JsonValue& post : collector.records()) {
    if (text_at(post, {"items", "0", "headers", "type"}) != "transaction") continue;
    if (const JsonValue* payload = check_post(post, collector.dsn(), "transaction")) tx = *payload;
  }
  return tx;
}

std::optional<std::string> env_of(const Collector& collector, const char* name) {
  if (std::string_view(name) == "SENTRY_DSN") return collector.dsn();
  if (std::string_view(name) == "HOSTNAME") return "pod-9";
  return std::nullopt;
}

TEST(Collector, ErrorsAndTransactionsArriveAndParseWithTheSdk) {
  Collector collector("answer");
  auto config = reporter_config([&](const char* name) { return env_of(collector, name); });
  ASSERT_TRUE(config.ok() && config->has_value());
  Reporter reporter(std::move(**config), http_collector_post);
  reporter.add_breadcrumb("info", "online game: a party of 1");
  reporter.capture_event(reporter.event_envelope("error", "cannot bind 0.0.0.0:7790: in use \xC3\xA9 \xFF"));
  const auto& kinds = game_data().kinds;
  const World world = new_game(0, 3, new_party({*kind_id(kinds, "thief")}));
  GameTransaction t = open_stage_transaction(world, world.stage().name, 2.0);
  record_tick(t, 20000, 16666);
  finish_transaction(&reporter, std::move(t), "cleared");
  reporter.flush();

  const std::vector<JsonValue> posts = collector.records();
  ASSERT_EQ(posts.size(), 2u);
  // The key order of both is compared whole in the unit tests; here the SDK's
  // reading of what went over the wire.
  const JsonValue* event = check_post(posts[0], collector.dsn(), "event");
  ASSERT_TRUE(event);
  EXPECT_EQ(keys_of(event).size(), 12u);
  EXPECT_EQ(text_at(*event, {"message", "formatted"}), "cannot bind 0.0.0.0:7790: in use \xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(text_at(*event, {"server_name"}), "pod-9");
  EXPECT_EQ(text_at(*event, {"breadcrumbs", "values", "0", "message"}), "online game: a party of 1");

  const JsonValue* tx = check_post(posts[1], collector.dsn(), "transaction");
  ASSERT_TRUE(tx);
  EXPECT_EQ(text_at(*tx, {"transaction"}), "stage " + world.stage().name);
  EXPECT_EQ(keys_of(at(*tx, {"tags"})), (std::vector<std::string>{"service", "stage", "classes", "players", "result"}));
  EXPECT_EQ(text_at(*tx, {"tags", "classes"}) + " " + text_at(*tx, {"tags", "result"}), "thief cleared");
  EXPECT_EQ(text_at(*tx, {"contexts", "trace", "trace_id"}).size(), 32u);
  EXPECT_EQ(number_at(*tx, {"extra", "slow_ticks"}), 1);
  EXPECT_EQ(number_at(*tx, {"extra", "tick_us_max"}), 20000);
  if (!testing::have_sentry_sdk()) VELMORA_WITHOUT_PEER("the Sentry SDK", "python3-sentry-sdk");
}

// Thirty ticks of one button word at about the game's pace.
void play_half_a_second(testing::LoopbackPlayer& player, Buttons word) {
  for (std::uint64_t tick = 0; tick < 30; ++tick) {
    player.exchange(word, tick);
    std::this_thread::sleep_for(17ms);
  }
}

// The online server reports its stage as one transaction and its log lines
// as breadcrumbs of its errors: a player joins, plays a few ticks and goes,
// and the stage ends "abandoned" when the server stops for idleness.
TEST(Collector, TheOnlineServerReportsItsStage) {
  Collector collector("answer");
  testing::ServerProcess server({"--online", "--port", "0", "--bind", "127.0.0.1", "--idle", "1", "--seed", "4"}, {},
                                {"SENTRY_DSN=" + collector.dsn(), "HOSTNAME=pod-9"});
  const std::uint16_t port = server.port();
  ASSERT_NE(port, 0);
  {
    testing::LoopbackPlayer player(port);
    player.join();
    play_half_a_second(player, 0);
    player.close();
  }
  EXPECT_EQ(server.exit_status(), 0) << server.standard_error();
  const std::optional<JsonValue> tx = last_transaction(collector);
  ASSERT_TRUE(tx) << server.standard_error();
  EXPECT_EQ(text_at(*tx, {"transaction"}), "stage first_road");
  EXPECT_EQ(text_at(*tx, {"tags", "result"}), "abandoned");
  EXPECT_EQ(text_at(*tx, {"tags", "players"}), "1");
  EXPECT_EQ(text_at(*tx, {"server_name"}), "pod-9");
  EXPECT_GT(number_at(*tx, {"extra", "ticks"}), 0);
  if (!testing::have_sentry_sdk()) VELMORA_WITHOUT_PEER("the Sentry SDK", "python3-sentry-sdk");
}

// Kubernetes stops a game server with SIGTERM in the middle of a stage: the
// stage is saved and verifies, its transaction ends "abandoned", the sidecar
// hears "/shutdown", and the program ends with status 0.
TEST(Collector, SigtermSavesAndReportsTheStageInPlay) {
  Collector collector("answer");
  testing::SidecarStandIn sidecar;
  sidecar.allocate_after(0, R"({"velmora/seed":"4"})");
  const std::string sidecar_port = sidecar.base().substr(sidecar.base().rfind(':') + 1);
  testing::ServerProcess server(
      {"--online", "--agones", "--port", "0", "--bind", "127.0.0.1", "--replays", testing::ServerProcess::replay_folder},
      {}, {"SENTRY_DSN=" + collector.dsn(), "AGONES_SDK_HTTP_PORT=" + sidecar_port});
  const std::uint16_t port = server.port();
  ASSERT_NE(port, 0);
  testing::LoopbackPlayer player(port);
  player.join();
  play_half_a_second(player, 16);
  server.send_signal(SIGTERM);  // the player is still in the game
  EXPECT_EQ(server.exit_status(), 0) << server.standard_error();
  EXPECT_NE(server.standard_error().find("SIGTERM: stopping\n"), std::string::npos) << server.standard_error();

  const std::vector<std::string> replays = server.replay_files();
  ASSERT_EQ(replays.size(), 1u) << server.standard_error();
  testing::Service watcher;
  EXPECT_TRUE(watcher.watch_verified(replays[0]));
  const std::optional<JsonValue> tx = last_transaction(collector);
  ASSERT_TRUE(tx) << server.standard_error();
  EXPECT_EQ(text_at(*tx, {"tags", "result"}), "abandoned");
  EXPECT_GT(number_at(*tx, {"extra", "ticks"}), 0);
  const std::vector<std::string> paths = sidecar.paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), "POST /shutdown");
}

// The process's own reporter, started from the environment as the program
// starts it; the child dies of the panic after posting it.
void start_from_environment(const Collector& collector) {
  ::setenv("SENTRY_DSN", collector.dsn().c_str(), 1);
  ::setenv("HOSTNAME", "pod-9", 1);
  sentry_init();
}

TEST(Collector, PanicsArriveBeforeTheProcessEnds) {
  Collector collector("answer");
  EXPECT_DEATH(
      {
        start_from_environment(collector);
        log_info("before the fall");
        VELMORA_CHECK(collector.port() == 0, "the port is not zero");
      },
      "panic: the port is not zero");
  EXPECT_DEATH(
      {
        start_from_environment(collector);
        std::thread([] {
          set_thread_name("metrics");
          throw std::runtime_error("uncaught on a thread");
        }).join();
      },
      "uncaught on a thread");

  const std::vector<JsonValue> posts = collector.records();
  ASSERT_EQ(posts.size(), 2u);
  struct Expected {
    const char* message;
    const char* function;
    bool has_place;
  };
  const Expected expected[] = {{"the port is not zero", "thread main", true},
                               {"uncaught on a thread", "thread metrics", false}};
  for (std::size_t i = 0; i < 2; ++i) {
    const JsonValue* event = check_post(posts[i], collector.dsn(), "event");
    ASSERT_TRUE(event);
    EXPECT_EQ(keys_of(event).back(), "exception");
    EXPECT_EQ(text_at(*event, {"level"}), "fatal");
    EXPECT_EQ(text_at(*event, {"message", "formatted"}), expected[i].message);
    const JsonValue& value = *at(*event, {"exception", "values", "0"});
    EXPECT_EQ(text_at(value, {"value"}), expected[i].message);
    EXPECT_EQ(at(value, {"mechanism", "handled"})->as_bool(), std::optional<bool>(false));
    const JsonValue& frame = *at(value, {"stacktrace", "frames", "0"});
    EXPECT_EQ(text_at(frame, {"function"}), expected[i].function);
    EXPECT_EQ(text_at(frame, {"filename"}).ends_with("collector_test.cpp"), expected[i].has_place);
    EXPECT_EQ(number_at(frame, {"lineno"}) > 0, expected[i].has_place);
  }
  EXPECT_EQ(text_at(*check_post(posts[0], collector.dsn(), "event"), {"breadcrumbs", "values", "0", "message"}),
            "before the fall");
  if (!testing::have_sentry_sdk()) VELMORA_WITHOUT_PEER("the Sentry SDK", "python3-sentry-sdk");
}

// A collector that answers 429 with both of its limits: one post, the limit
// said once, the rest dropped and counted, read off the wire as the program
// reads it; the exit then has nothing to wait for. The program's own lines
// may come between the worker's.
TEST(Collector, ARateLimitingCollectorGetsOnePostAndTheRestAreCounted) {
  Collector collector("limit");
  EXPECT_EXIT(
      {
        start_from_environment(collector);
        for (int i = 0; i < 20; ++i) log_error("error " + std::to_string(i));
        const auto start = std::chrono::steady_clock::now();
        sentry_flush();
        const bool quick = std::chrono::steady_clock::now() - start < 2s;
        std::_Exit(quick ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "sentry: GlitchTip answered 429: \\{\"detail\":\"rate limited\"\\}\n.*"
      "sentry: GlitchTip limits all envelopes: not sent for 3600 s\n.*"
      "sentry: envelopes dropped: 1 \\(rate limited\\)\n.*"
      "sentry: envelopes dropped: 18 \\(rate limited\\)\n$");
  EXPECT_EQ(collector.records().size(), 1u);
}

TEST(Collector, FlushGivesUpAfterFiveSecondsWhenNobodyAnswers) {
  Collector collector("silent");
  EXPECT_EXIT(
      {
        start_from_environment(collector);
        log_error("nobody answers");
        const auto start = std::chrono::steady_clock::now();
        sentry_flush();
        const auto waited = std::chrono::steady_clock::now() - start;
        const bool bounded = waited >= 4900ms && waited < 6500ms;
        write_log_line("flush waited " + std::to_string(waited / 1ms) + " ms");
        std::_Exit(bounded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "sentry: envelopes abandoned at exit: 1 \\(the collector did not take them in 5 s\\)\nflush waited");
}

}  // namespace
}  // namespace velmora
