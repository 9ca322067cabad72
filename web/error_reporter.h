// The error reporter and the program's log calls.
//
// Reporting is configured from the environment only. Without SENTRY_DSN the
// reporter is off: `log_info` and `log_error` still write their line to
// standard error, and nothing else happens. With a usable DSN, `sentry_init`
// starts one worker thread that posts envelopes to the collector from a
// queue of at most 200 envelopes and 8 MiB, so a slow or absent collector
// never holds up the game nor fills the memory; the collector's rate limits
// (a 429 with Retry-After, or X-Sentry-Rate-Limits on any answer) hold the
// categories they name, and every envelope dropped (a full queue, a rate
// limit, the exit) is counted and said, a line a minute at most; `log_error` sends an error event, the last 30 log lines ride along
// as breadcrumbs, a panic (a broken invariant or an uncaught exception, on
// any thread) is posted at once from the panicking thread, and `sentry_flush`
// waits at most 5 seconds for the queue at exit.
//
// The reporter never reports its own delivery failures through itself: they
// are written to standard error as "sentry: MESSAGE" and nothing more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "web/error_events.h"
#include "web/threads.h"

namespace velmora {

inline constexpr std::size_t envelope_queue_capacity = 200;
// The most bytes of envelopes waiting in the queue.
inline constexpr std::size_t envelope_queue_bytes = 8u << 20;
// A rate limit without a readable time lasts this long; none lasts longer than the cap.
inline constexpr std::chrono::seconds rate_limit_default{60};
inline constexpr std::chrono::seconds rate_limit_cap{3600};
// The counts of dropped envelopes are written at most this often.
inline constexpr std::chrono::seconds drop_report_interval{60};
inline constexpr std::size_t breadcrumb_capacity = 30;
inline constexpr std::chrono::seconds flush_limit{5};
inline constexpr std::uint32_t collector_timeout_seconds = 5;
// A message kept in the ring or sent in an event is cut to this many bytes
// (at a character boundary), so that the queue's memory stays bounded
// whatever text reaches a log line.
inline constexpr std::size_t reported_message_bytes = 8192;

// The message cut to reported_message_bytes without splitting a character.
std::string_view clip_message(std::string_view message);

// ---- Configuration -------------------------------------------------------

// An environment value as the reporter reads it: white space trimmed at both
// ends; unset (null), not valid UTF-8, or blank give none.
std::optional<std::string> env_value(const char* raw);

// env_value of the named variable of the process.
std::optional<std::string> read_env(const char* name);

// The collector's address and key taken from a DSN (already trimmed).
struct Dsn {
  std::string key;
  std::string endpoint;
};

// Reads http://KEY[:SECRET]@HOST[:PORT][/PREFIX]/PROJECT[/]. A host without a
// port gets port 80; a bracketed IPv6 host keeps its brackets. The error is
// the message the reporter prints after "sentry: ".
Result<Dsn> parse_dsn(std::string_view dsn);

// SENTRY_TRACES_SAMPLE_RATE as a decimal number; none or unreadable give 1.0.
double parse_sample_rate(const std::optional<std::string>& text);

// Looks up one environment variable: its text as set, none when unset. The
// reporter reads each as env_value does; a SENTRY_DSN that is not UTF-8 is refused.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The whole configuration: none when SENTRY_DSN is unset or blank (the
// reporter stays off, silently), an error when it cannot be used.
Result<std::optional<ReporterConfig>> reporter_config(const EnvReader& env);

// ---- Sending -------------------------------------------------------------

// The collector's answer to one post.
struct CollectorReply {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> retry_after = {};  // the Retry-After header
  std::optional<std::string> rate_limits = {};  // the X-Sentry-Rate-Limits header
};

// The category an envelope counts in for rate limits: "error" for an event,
// "transaction" for a transaction, else "default".
std::string_view envelope_category(std::string_view envelope);

// The limits an answer sets, category by category ("" for every category),
// each capped at rate_limit_cap: X-Sentry-Rate-Limits on any answer
// ("SECONDS:CATEGORY;CATEGORY:SCOPE..., ..."; no category means all), else
// for a 429 its Retry-After in seconds (rate_limit_default when missing or
// not a number of seconds) for every category.
std::vector<std::pair<std::string, std::chrono::seconds>> rate_limits_of(const CollectorReply& reply);

// Envelopes dropped, by reason.
struct DropCounts {
  std::uint64_t queue_full = 0;    // 200 envelopes or 8 MiB waiting
  std::uint64_t rate_limited = 0;  // a category the collector holds
  bool any() const { return queue_full + rate_limited > 0; }
};

// The send seam: one POST of an envelope to `url` with the X-Sentry-Auth
// value `auth`; a transport failure is a message.
using CollectorPost =
    std::function<Result<CollectorReply>(const std::string& url, const std::string& auth, const std::string& envelope)>;

// The production sender: the program's HTTP client, 5 seconds per post. A
// post not answered in time fails as "POST {path}: no answer in 5 s", one
// answered with what cannot be read as "POST {path}: {why}".
Result<CollectorReply> http_collector_post(const std::string& url, const std::string& auth,
                                           const std::string& envelope);

// "Sentry sentry_version=7, sentry_key=KEY, sentry_client=velmora/0.3.0".
std::string sentry_auth_header(std::string_view key);

// ---- The reporter --------------------------------------------------------

// One reporter: its configuration, the queue and worker, the pending count
// and the breadcrumb ring. The process keeps one for its whole life (see
// sentry_init); tests make their own.
class Reporter {
 public:
  // Rate limits and the counts' minute go by the clock's monotonic time.
  Reporter(ReporterConfig config, CollectorPost post, std::chrono::milliseconds flush_wait = flush_limit,
           Clock& clock = real_clock());
  // Stops the worker after the envelope in flight; queued ones are dropped.
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  const ReporterConfig& config() const { return config_; }
  // Why the worker could not start; empty while it runs. Without it nothing is posted.
  const std::string& worker_error() const { return worker_error_; }

  // Appends (now, message, level) to the ring, dropping the oldest of 30.
  void add_breadcrumb(std::string_view level, std::string_view message);
  std::vector<Breadcrumb> breadcrumbs() const;

  // A finished envelope with one error event of this level and message,
  // carrying the breadcrumbs held now and the extra entry, if any.
  std::string event_envelope(std::string_view level, std::string_view message,
                             std::optional<EventExtra> extra = std::nullopt) const;

  // Queues an envelope for the worker; never waits. A full queue (in
  // envelopes or bytes) drops it, counted.
  void capture_event(std::string envelope);

  // One post to the collector; a 2xx status is success.
  Status send_envelope(const std::string& envelope) const;

  // Waits until every queued envelope is finished, at most the flush wait;
  // then writes the drops not yet written, and how many envelopes it abandoned.
  void flush();

  // Envelopes queued and not finished yet.
  std::size_t pending() const;

  // The drops not yet written in a line.
  DropCounts drops() const;

 private:
  void work();
  void queue_done();
  // Posts one envelope unless its category is held; judges the answer.
  void deliver(const std::string& envelope);
  void hold(const CollectorReply& reply);
  // The line of the drops since the last one, when one is due (a minute
  // after the last, or at once when `now`); empty otherwise. Under queue_mutex_.
  std::string drop_line_locked(bool now);
  // log_info of this reporter: the line, and a breadcrumb.
  void note(const std::string& line);

  ReporterConfig config_;
  CollectorPost post_;
  std::chrono::milliseconds flush_wait_;
  Clock& clock_;

  // The queue: only the worker takes from it.
  mutable std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool closed_ = false;
  DropCounts drops_;
  std::optional<std::chrono::nanoseconds> drops_written_;  // when the last count was written

  // Until when each category is held ("" for all): the worker's alone.
  std::map<std::string, std::chrono::nanoseconds, std::less<>> held_until_;

  mutable std::mutex pending_mutex_;
  std::condition_variable pending_done_;
  std::size_t pending_ = 0;

  mutable std::mutex ring_mutex_;
  std::deque<Breadcrumb> ring_;

  std::string worker_error_;
  Thread worker_;
};

// ---- The process-wide reporter -------------------------------------------

// Reads the environment and, with a usable SENTRY_DSN, starts the process's
// reporter, installs the panic and termination hooks and writes
// "sentry: velmora-server to ENDPOINT as RELEASE". A DSN that cannot be used
// is written as "sentry: MESSAGE" and leaves the reporter off. A second call
// changes nothing. Returns whether the reporter is on; the error (written
// too) is a worker thread that cannot start, which should end the program.
Result<bool> sentry_init();

// The same with a given environment and sender (for tests).
Result<bool> sentry_init_with(const EnvReader& env, CollectorPost post);

// The process's reporter, or null while it is off.
Reporter* active_reporter();

// The sample rate of stage transactions; 1.0 while the reporter is off.
double traces_sample_rate();

// Writes the message and a line feed to standard error in one write.
void write_log_line(std::string_view message);

// The program's two log calls, safe from any thread. Both write the line to
// standard error. log_error also sends an error event (carrying the earlier
// lines) when the reporter is on; both then keep the line as a breadcrumb.
void log_info(std::string_view message);
void log_error(std::string_view message);

void add_breadcrumb(std::string_view level, std::string_view message);
void capture_event(std::string envelope);

// A finished error-event envelope from the process's reporter ("" when off).
std::string sentry_event_json(std::string_view level, std::string_view message,
                              std::optional<EventExtra> extra = std::nullopt);

// Waits for the process's queue to drain, at most 5 seconds.
void sentry_flush();

// Names the calling thread in panic reports ("thread NAME"); unnamed threads
// are reported as "thread unnamed". sentry_init names its caller "main".
void set_thread_name(std::string name);

// The panic hook: posts a "fatal" event for the panic at once, from the
// panicking thread, after the previously installed hook has run.
void panic_hook(std::string_view message, const PanicPlace& place);

}  // namespace velmora
