// The error reporter: its environment rules, the queue and worker, the flush
// bound, the breadcrumb ring, and the process-wide reporter with its log calls
// (each run in a child process, since it is set only once). Panics are
// posted to the stand-in collector in collector_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

#include "web/error_reporter.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr const char* not_http =
    "SENTRY_DSN must be http:// (GlitchTip's address inside the cluster): https needs TLS, not on the standard library";
constexpr const char* no_key = "SENTRY_DSN has no key";
constexpr const char* no_project = "SENTRY_DSN has no project id";
constexpr const char* malformed = "SENTRY_DSN is not http://KEY@HOST/PROJECT_ID";

TEST(ReporterConfig, DsnIsReadOrRefusedWithItsMessage) {
  // {DSN, "key endpoint" when accepted or the refusal}.
  const std::pair<const char*, std::string> cases[] = {
      {"http://abc@glitchtip:8000/42", "abc http://glitchtip:8000/api/42/envelope/"},
      {"http://abc:s3cret@glitchtip:8000/42", "abc http://glitchtip:8000/api/42/envelope/"},
      {"http://abc@glitchtip/42", "abc http://glitchtip:80/api/42/envelope/"},
      {"http://abc@h/sub/dir/42/", "abc http://h:80/sub/dir/api/42/envelope/"},
      {"http://abc@h/42///", "abc http://h:80/api/42/envelope/"},
      {"http://abc@[::1]:9000/3", "abc http://[::1]:9000/api/3/envelope/"},
      {"http://abc@[fe80::1]/3", "abc http://[fe80::1]:80/api/3/envelope/"},
      {"https://abc@h/1", not_http}, {"HTTP://abc@h/1", not_http}, {"http://h/1", no_key}, {"http://abc@h", no_project},
      {"http://abc@h/4a", malformed}, {"http://abc@h/", malformed}, {"http://@h/1", malformed},
      {"http://:secret@h/1", malformed}, {"http://abc@/1", malformed},
      // Hosts and ports that no connection could use.
      {"http://abc@h:/1", malformed}, {"http://abc@h:0/1", malformed}, {"http://abc@h:65536/1", malformed},
      {"http://abc@h:+80/1", malformed}, {"http://abc@::1/1", malformed}, {"http://abc@[::1/1", malformed},
      {"http://abc@[::1]x/1", malformed}, {"http://abc@ho st/1", malformed}, {"http://abc@a@b/1", malformed},
      // Nothing that could break the request line or the auth header.
      {"http://ab\r\nX-Evil: 1@h/1", malformed}, {"http://a,sentry_key=b@h/1", malformed},
      {"http://abc@h/a b/1", malformed},
  };
  for (const auto& [text, expected] : cases) {
    const Result<Dsn> dsn = parse_dsn(text);
    EXPECT_EQ(dsn ? dsn->key + " " + dsn->endpoint : dsn.message(), expected) << text;
  }
}

TEST(ReporterConfig, EnvironmentValuesAndSampleRates) {
  EXPECT_EQ(env_value(nullptr), std::nullopt);
  EXPECT_EQ(env_value(""), std::nullopt);
  EXPECT_EQ(env_value(" \t\n"), std::nullopt);
  EXPECT_EQ(env_value("\xC2\xA0 a b \xE3\x80\x80"), "a b");  // Unicode blanks trimmed too
  EXPECT_EQ(env_value("ok\xFF"), std::nullopt);               // not UTF-8

  const std::pair<std::optional<std::string>, double> rates[] = {
      {std::nullopt, 1.0}, {"0.25", 0.25}, {"abc", 1.0},  {"2", 2.0},   {"-1", -1.0},
      {"+0.5", 0.5},       {"1e-1", 0.1},  {".5", 0.5},   {"0.25x", 1.0}, {"+", 1.0},
      {"+-1", 1.0},        {"0", 0.0},     {"1 2", 1.0},
      // Beyond the range of a double: an underflow is 0 (never sampled), an overflow infinite.
      {"1e-400", 0.0},     {"-1e999", -HUGE_VAL}, {"1e999", HUGE_VAL},
  };
  for (const auto& [text, rate] : rates) EXPECT_EQ(parse_sample_rate(text), rate) << text.value_or("unset");
}

TEST(ReporterConfig, DefaultsAndOverridesFromTheEnvironment) {
  std::map<std::string, std::string> vars;
  const EnvReader env = [&vars](const char* name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    return found == vars.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  const auto described = [&]() -> std::string {
    auto config = reporter_config(env);
    if (!config) return "refused: " + config.message();
    if (!*config) return "off";
    const ReporterConfig& c = **config;
    return c.dsn + " " + c.key + " " + c.release + " " + c.environment + " [" + c.server_name + "] " + c.logger +
           " " + std::to_string(c.traces_sample_rate);
  };
  EXPECT_EQ(described(), "off");  // no DSN: off, silently
  vars["SENTRY_DSN"] = "  http://k:secret@gt:8000/9  ";
  vars["SENTRY_RELEASE"] = "   ";
  EXPECT_EQ(described(), "http://k:secret@gt:8000/9 k some-velmora@0.3.0 production [] velmora-server 1.000000");
  vars = {{"SENTRY_DSN", "http://k@gt/9"}, {"SENTRY_RELEASE", "velmora@1.2"}, {"SENTRY_ENVIRONMENT", "staging"},
          {"HOSTNAME", "pod-3"}, {"SENTRY_TRACES_SAMPLE_RATE", "0.25"}};
  EXPECT_EQ(described(), "http://k@gt/9 k velmora@1.2 staging [pod-3] velmora-server 0.250000");
  vars["SENTRY_DSN"] = "https://k@gt/9";
  EXPECT_EQ(described(), std::string("refused: ") + not_http);
  // Set as the environment holds them: a DSN that is not UTF-8 is refused,
  // another such value is as if unset.
  vars = {{"SENTRY_DSN", " http://k@gt/9\xff "}};
  EXPECT_EQ(described(), "refused: SENTRY_DSN is not valid UTF-8");
  vars = {{"SENTRY_DSN", "http://k@gt/9"}, {"SENTRY_RELEASE", "v\xc3"}, {"HOSTNAME", "\t"}};
  EXPECT_EQ(described(), "http://k@gt/9 k some-velmora@0.3.0 production [] velmora-server 1.000000");
}

// A collector stand-in in memory: records every post; a gate can hold posts.
class FakeCollector {
 public:
  CollectorReply reply{200, ""};
  std::optional<std::string> failure;

  CollectorPost post() {
    return [this](const std::string& url, const std::string& auth, const std::string& envelope) -> Result<CollectorReply> {
      std::unique_lock<std::mutex> lock(mutex_);
      posts_.push_back({url, auth, envelope});
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      if (failure) return error(*failure);
      return reply;
    };
  }
  void set_open(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  void wait_for_posts(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return posts_.size() >= n; });
  }
  std::vector<std::array<std::string, 3>> posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::vector<std::array<std::string, 3>> posts_;
};

ReporterConfig test_config() {
  ReporterConfig c;
  c.key = "pubkey";
  c.endpoint = "http://gt:8000/api/9/envelope/";
  return c;
}

// Each envelope is posted once, in order, with its auth header; a failure
// is written and not retried.
TEST(Reporter, PostsAndDeliveryFailures) {
  struct Case {
    CollectorReply reply;
    std::optional<std::string> failure;
    std::string line;
  };
  const std::string long_body = "  " + std::string(199, 'x') + "\xC3\xA9\xC3\xA9 tail\n";
  const Case cases[] = {
      {{204, "ignored"}, std::nullopt, ""},
      {{299, ""}, std::nullopt, ""},
      {{500, "  busy \n"}, std::nullopt, "sentry: GlitchTip answered 500: busy\n"},
      // 200 characters, not bytes: the first "é" is the 200th.
      {{413, long_body}, std::nullopt, "sentry: GlitchTip answered 413: " + std::string(199, 'x') + "\xC3\xA9\n"},
      {{199, ""}, std::nullopt, "sentry: GlitchTip answered 199: \n"},
      {{}, "cannot reach 10.0.0.9:8000: Connection refused", "sentry: cannot reach 10.0.0.9:8000: Connection refused\n"},
  };
  for (const Case& c : cases) {
    FakeCollector collector;
    collector.reply = c.reply;
    collector.failure = c.failure;
    ::testing::internal::CaptureStderr();
    {
      Reporter reporter(test_config(), collector.post());
      reporter.capture_event("one");
      reporter.capture_event("two");
      reporter.flush();
      EXPECT_EQ(reporter.pending(), 0u);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line + c.line);
    const auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0], (std::array<std::string, 3>{"http://gt:8000/api/9/envelope/",
                                                    "Sentry sentry_version=7, sentry_key=pubkey, sentry_client=velmora/0.3.0",
                                                    "one"}));
    EXPECT_EQ(posts[1][2], "two");
  }
}

TEST(Reporter, FullQueueDropsWithoutWaitingAndFlushIsBounded) {
  FakeCollector collector;
  Reporter reporter(test_config(), collector.post(), 300ms);
  auto start = std::chrono::steady_clock::now();
  reporter.flush();  // nothing pending: at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

  collector.set_open(false);
  reporter.capture_event("in flight");
  collector.wait_for_posts(1);
  for (std::size_t i = 0; i < envelope_queue_capacity; ++i) reporter.capture_event("queued");
  EXPECT_EQ(reporter.pending(), envelope_queue_capacity + 1);
  reporter.capture_event("dropped");
  EXPECT_EQ(reporter.pending(), envelope_queue_capacity + 1);

  start = std::chrono::steady_clock::now();
  reporter.flush();  // the collector does not answer: the wait ends at its limit
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 290ms);
  EXPECT_LT(waited, 3s);

  collector.set_open(true);
  reporter.flush();
  EXPECT_EQ(reporter.pending(), 0u);
  EXPECT_EQ(collector.posts().size(), envelope_queue_capacity + 1);
}

// An envelope of the type's item, `size` bytes or so.
std::string envelope_of(std::string_view type, std::size_t size = 0) {
  std::string text = "{}\n{\"type\":\"" + std::string(type) + "\",\"length\":2}\n{}\n";
  if (text.size() < size) text += std::string(size - text.size(), 'x');
  return text;
}

// A clock the test moves while the worker reads it.
struct SharedClock : Clock {
  std::uint64_t wall_seconds() override { return 0; }
  std::uint64_t wall_nanoseconds() override { return 0; }
  std::chrono::nanoseconds monotonic() override { return std::chrono::nanoseconds(ns.load()); }
  void advance(std::chrono::seconds s) { ns += std::chrono::nanoseconds(s).count(); }
  std::atomic<std::int64_t> ns{1'000'000'000};
};

// Until the worker has finished what was captured (without the exit's lines).
void drain(const Reporter& reporter) {
  for (int i = 0; i < 500 && reporter.pending() > 0; ++i) std::this_thread::sleep_for(2ms);
}

// The collector's limits hold the categories they name until their time has
// passed on the clock: what comes meanwhile is not posted, but counted.
TEST(Reporter, RateLimitsHoldTheirCategoriesUntilTheTimePasses) {
  struct Case {
    const char* name;
    CollectorReply reply;
    std::vector<std::string> sent;    // item types, all in the limit's time
    std::vector<std::string> posted;  // the types that reached the collector
    std::int64_t hold;                // seconds
  };
  const Case cases[] = {
      {"429 with Retry-After", {429, "slow down", "60", std::nullopt}, {"event", "transaction", "event"}, {"event"}, 60},
      {"429 without a time", {429, "", std::nullopt, std::nullopt}, {"event", "event"}, {"event"}, 60},
      {"429 with an HTTP date", {429, "", "Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, {"event", "event"}, {"event"}, 60},
      {"Retry-After past the cap", {429, "", "99999999", std::nullopt}, {"event", "event"}, {"event"}, 3600},
      {"limits on a 200: transactions", {200, "", std::nullopt, "60:transaction:organization"},
       {"transaction", "event", "transaction"}, {"transaction", "event"}, 60},
      {"limits on a 429 win over Retry-After", {429, "", "5", "120::organization, 30:error;default:key"},
       {"transaction", "event", "transaction"}, {"transaction"}, 120},
      {"a fraction rounds up", {200, "", std::nullopt, "9.5:error:org"}, {"event", "event"}, {"event"}, 10},
      {"unknown categories and a zero left out, an unreadable time is 60 s", {200, "", std::nullopt, "0::org, 60:session;attachment:org, x:transaction"},
       {"event", "transaction", "event", "transaction"}, {"event", "event"}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCollector collector;
    collector.reply = c.reply;
    SharedClock clock;
    ::testing::internal::CaptureStderr();
    Reporter reporter(test_config(), collector.post(), 300ms, clock);
    for (const std::string& type : c.sent) {
      reporter.capture_event(envelope_of(type));
      drain(reporter);
    }
    std::vector<std::string> posted;
    for (const auto& post : collector.posts()) posted.push_back(std::string(envelope_category(post[2])));
    for (std::string& type : posted) type = type == "error" ? "event" : type;
    EXPECT_EQ(posted, c.posted);
    // Not before the time has passed; then at once.
    clock.advance(std::chrono::seconds(c.hold - 1));
    reporter.capture_event(envelope_of(c.sent.back()));
    drain(reporter);
    EXPECT_EQ(collector.posts().size(), c.posted.size());
    clock.advance(std::chrono::seconds(2));
    reporter.capture_event(envelope_of(c.sent.back()));
    drain(reporter);
    EXPECT_EQ(collector.posts().size(), c.posted.size() + 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.reply.status == 429) {
      EXPECT_NE(err.find("sentry: GlitchTip answered 429: "), std::string::npos) << err;
    }
    if (std::string_view(c.name) == "429 with Retry-After") {
      // The limit said once; the first drop at once, the next a minute after it at the earliest.
      EXPECT_EQ(err, "sentry: GlitchTip answered 429: slow down\n"
                     "sentry: GlitchTip limits all envelopes: not sent for 60 s\n"
                     "sentry: envelopes dropped: 1 (rate limited)\n"
                     "sentry: envelopes dropped: 2 (rate limited)\n"
                     "sentry: GlitchTip answered 429: slow down\n"
                     "sentry: GlitchTip limits all envelopes: not sent for 60 s\n");
    }
  }
}

// A collector that takes the first post and never answers: large envelopes
// fill the queue's 8 MiB long before its 200, the rest are dropped and
// counted, and the exit says what it dropped and what it abandoned.
TEST(Reporter, AStuckCollectorFillsTheQueueByBytesAndTheExitCountsTheLoss) {
  FakeCollector collector;
  collector.set_open(false);
  ::testing::internal::CaptureStderr();
  {
    Reporter reporter(test_config(), collector.post(), 300ms);
    reporter.capture_event(envelope_of("event"));
    collector.wait_for_posts(1);
    constexpr std::size_t large = 360 * 1024;
    for (int i = 0; i < 40; ++i) reporter.capture_event(envelope_of("event", large));
    const std::size_t fit = envelope_queue_bytes / large;  // 22
    EXPECT_EQ(reporter.pending(), 1 + fit);
    EXPECT_EQ(reporter.drops().queue_full, 40 - fit);
    reporter.flush();
    EXPECT_EQ(reporter.drops().queue_full, 0u);  // written
    collector.set_open(true);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sentry: envelopes dropped: 18 (queue full)\n"
                     "sentry: envelopes abandoned at exit: 23 (the collector did not take them in 300 ms)\n"),
            std::string::npos)
      << err;
}

// The ring keeps the last 30 lines, oldest first, each cut at 8 KiB
// without splitting a character, as is an event's message.
TEST(Reporter, RingKeepsTheLast30LinesOldestFirst) {
  FakeCollector collector;
  Reporter reporter(test_config(), collector.post());
  for (int i = 0; i < 31; ++i) reporter.add_breadcrumb(i % 2 ? "error" : "info", "line " + std::to_string(i));
  const auto crumbs = reporter.breadcrumbs();
  ASSERT_EQ(crumbs.size(), breadcrumb_capacity);
  EXPECT_EQ(crumbs.front().message, "line 1");
  EXPECT_EQ(crumbs.front().level, "error");
  EXPECT_EQ(crumbs.back().message, "line 30");
  EXPECT_EQ(crumbs.back().level, "info");

  const std::string straddling = std::string(reported_message_bytes - 1, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(clip_message(straddling), std::string(reported_message_bytes - 1, 'a'));
  EXPECT_EQ(clip_message("short \xC3\xA9"), "short \xC3\xA9");
  reporter.add_breadcrumb("info", std::string(reported_message_bytes + 10, 'a'));
  EXPECT_EQ(reporter.breadcrumbs().back().message.size(), reported_message_bytes);
  const std::string envelope = reporter.event_envelope("error", std::string(1 << 20, 'b'));
  EXPECT_LT(envelope.size(), 4 * reported_message_bytes);  // neither the line nor its event grows past the cut
}

// ---- The process-wide reporter, one child process per scenario ----

std::optional<std::string> test_env(const char* name) {
  if (std::string_view(name) == "SENTRY_DSN") return "http://pubkey:TOPSECRET@gt:8000/9";
  if (std::string_view(name) == "HOSTNAME") return "pod-1";
  return std::nullopt;
}

// Writes every envelope to standard error, so that the parent can read it.
Result<CollectorReply> post_to_stderr(const std::string& url, const std::string& auth, const std::string& envelope) {
  write_log_line("POST " + url + " [" + auth + "]\n" + envelope);
  return CollectorReply{200, ""};
}

// Runs the scenario in a child; it passes when `check` finds nothing wrong
// with what the scenario wrote to standard error.
void in_child(const std::function<void()>& scenario, const std::function<std::string(const std::string&)>& check) {
  EXPECT_EXIT(
      {
        char name[] = "/tmp/velmora-stderr-XXXXXX";
        const int file = ::mkstemp(name);
        const int saved = ::dup(2);
        ::dup2(file, 2);
        scenario();
        ::dup2(saved, 2);
        std::string written(1 << 16, '\0');
        const ssize_t n = ::pread(file, written.data(), written.size(), 0);
        written.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        ::unlink(name);
        const std::string fault = check(written);
        write_log_line(fault);
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The start line quotes the operator's values cut: a 120 KB release and a
// 100 KB DSN path give a line of some 400 characters.
TEST(ProcessReporter, LongValuesAreCutInTheStartLine) {
  in_child(
      [] {
        sentry_init_with(
            [](const char* name) -> std::optional<std::string> {
              if (std::string_view(name) == "SENTRY_DSN") return "http://k@gt/" + std::string(100'000, 'p') + "/9";
              if (std::string_view(name) == "SENTRY_RELEASE") return std::string(120'000, 'r');
              return std::nullopt;
            },
            post_to_stderr);
      },
      [](const std::string& err) -> std::string {
        const std::string expected = "sentry: velmora-server to http://gt:80/" + std::string(187, 'p') + "... as " +
                                     std::string(200, 'r') + "...\n";
        return err == expected ? "" : "start line: " + err.substr(0, 600);
      });
}


// Off without a DSN (lines still written), off after a refused one (the
// refusal written once), then on: events carry the earlier lines, never the secret.
TEST(ProcessReporter, OffRefusedThenOn) {
  in_child(
      [] {
        const bool on =
            sentry_init_with([](const char*) { return std::optional<std::string>(); }, post_to_stderr).value();
        if (on || active_reporter() || traces_sample_rate() != 1.0) write_log_line("reporter on");
        log_info("plain info");
        log_error("plain error");
        capture_event("ignored");
        sentry_flush();
        sentry_init_with([](const char* name) { return std::string_view(name) == "SENTRY_DSN"
                                                           ? std::optional<std::string>("http://gt/9")
                                                           : std::nullopt; },
                         post_to_stderr);
        sentry_init_with(test_env, post_to_stderr);
        sentry_init_with(test_env, post_to_stderr);  // a second call changes nothing
        log_info("first info");
        log_error("first error");
        log_error("second error");
        sentry_flush();
      },
      [](const std::string& err) -> std::string {
        // Only the envelope header, which goes to the collector, holds the DSN as read.
        for (std::size_t at = 0; at < err.size();) {
          const std::size_t end = std::min(err.find('\n', at), err.size());
          const std::string_view line = std::string_view(err).substr(at, end - at);
          if (has(std::string(line), "TOPSECRET") && !line.starts_with(R"({"event_id":)"))
            return "the secret was logged: " + std::string(line);
          at = end + 1;
        }
        if (!err.starts_with("plain info\nplain error\nsentry: SENTRY_DSN has no key\n"
                             "sentry: velmora-server to http://gt:8000/api/9/envelope/ as some-velmora@0.3.0\n"))
          return "no start lines: " + err;
        if (has(err, "plain error\"")) return "an event while off: " + err;
        if (!has(err, "POST http://gt:8000/api/9/envelope/ [Sentry sentry_version=7, sentry_key=pubkey, "
                      "sentry_client=velmora/0.3.0]"))
          return "no post: " + err;
        const std::size_t first = err.find(R"("formatted":"first error")");
        const std::size_t second = err.find(R"("formatted":"second error")");
        if (first == std::string::npos || second == std::string::npos) return "events missing: " + err;
        const std::string first_event = err.substr(first, second - first);
        if (!has(first_event, R"("level":"info","category":"log","message":"first info")") ||
            has(first_event, R"("message":"first error")"))
          return "first event's breadcrumbs are wrong: " + err;
        if (!has(err.substr(second), R"("level":"error","category":"log","message":"first error")"))
          return "second event lacks the first error: " + err;
        if (!has(err, R"("server_name":"pod-1","level":"error")")) return "no server name: " + err;
        return "";
      });
}

}  // namespace
}  // namespace velmora
