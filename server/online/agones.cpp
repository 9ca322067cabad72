/*
 * Runs the Agones lifecycle against the SDK sidecar on the loopback address. The port comes from
 * an environment variable; "/health" and "/ready" are posted, and "/gameserver" is polled until
 * its record reads "Allocated". The record's annotations are then turned into the opening "new"
 * request line. agones_start keeps that order: the health thread's first ping, a stop check,
 * "/ready", the wait, then the line. The only shared state is AgonesHealth's thread; stop
 * predicates are checked between the steps.
 */
#include "server/online/agones.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/text.h"
#include "web/http_wire.h"
#include "web/json_parser.h"
#include "web/peer_text.h"

namespace velmora {

namespace {

// Sleeps for the interval; false when the stop came first.
bool pause(std::chrono::milliseconds interval, std::stop_token stop) {
  // The condition variable is never notified and the predicate is always false, so the wait
  // returns false both on time-out and on stop. Only the stop_token wakes it early, and the
  // stop_requested check tells the two apart.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  return !woken.wait_for(lock, stop, interval, [] { return false; }) && !stop.stop_requested();
}

// Sleeps for the interval, looking for a stop now and then; false when one came.
bool pause_unless(std::chrono::milliseconds interval, const StopAsked& stop) {
  // A stop is seen at most about one slice late; a 250 ms interval is 13 sleeps (twelve of 20 ms,
  // one of 10 ms).
  constexpr std::chrono::milliseconds slice{20};
  const auto until = std::chrono::steady_clock::now() + interval;
  for (;;) {
    if (stop()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // The min keeps the last sleep from running past until.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(slice, until - now));
  }
}

const JsonValue* field(const JsonValue& object, std::string_view key) { return object.get(key); }

// A missing "object_meta", or "annotations" that is not an object, gives an empty map; values that
// are not strings are dropped.
AgonesAnnotations text_annotations(const JsonValue& record) {
  AgonesAnnotations out;
  const JsonValue* meta = field(record, "object_meta");
  const JsonValue* annotations = meta != nullptr ? field(*meta, "annotations") : nullptr;
  if (annotations == nullptr || annotations->as_obj() == nullptr) return out;
  for (const auto& [key, value] : *annotations->as_obj()) {
    if (const std::string* text = value.as_str()) out.emplace(key, *text);  // the first of a repeated key
  }
  return out;
}

}  // namespace

// Unset and blank both give the default port; zero passes parse_unsigned but is refused here.
Result<std::string> agones_base_address(const char* port_variable) {
  std::uint64_t port = agones_default_port;
  const std::string_view raw = port_variable != nullptr ? std::string_view(port_variable) : std::string_view();
  const std::string_view text = trim_white(raw);
  if (!text.empty()) {
    const auto parsed = valid_utf8(text) ? parse_unsigned(text, UINT16_MAX) : std::nullopt;
    if (!parsed || *parsed == 0) {
      // The excerpt quotes raw, not the trimmed text, so the error shows the value exactly as set.
      return error("AGONES_SDK_HTTP_PORT is not a port from 1 to 65535: " + quoted_excerpt(raw));
    }
    port = *parsed;
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

Result<std::string> agones_base_from_environment() {
  return agones_base_address(std::getenv("AGONES_SDK_HTTP_PORT"));
}

namespace {

// The message of a failed call, naming the call when the sidecar was reached.
std::string call_failure(std::string_view path, const HttpOutcome& outcome) {
  // Only a sidecar that was reached gets the path named; an unreachable one gives the reply's
  // message alone.
  switch (outcome.failure) {
    case HttpFailure::timed_out:
      return std::string(path) + ": timed out after " + std::to_string(agones_timeout_seconds) + " s";
    case HttpFailure::unreadable: return std::string(path) + ": " + outcome.reply.message();
    case HttpFailure::unreachable: break;
  }
  return outcome.reply.message();
}

}  // namespace

Status agones_post(std::string_view base, std::string_view path) {
  // Plain concatenation: base has no trailing slash and each path begins with "/".
  const std::string url = std::string(base) + std::string(path);
  const HttpOutcome outcome =
      http_exchange("POST", url, std::nullopt, HttpBody{"application/json", "{}"}, agones_timeout_seconds);
  if (!outcome.reply) return error(call_failure(path, outcome));
  const HttpReply& reply = *outcome.reply;
  if (reply.status == 200) return done();
  return error(std::string(path) + " answered " + std::to_string(reply.status) + ": " + log_excerpt(reply.body));
}

Result<std::optional<AgonesAnnotations>> read_gameserver(const HttpReply& reply) {
  // The text starts with a space or a colon so that poll_gameserver can put the path in front:
  // "/gameserver answered 503: ...".
  if (reply.status != 200) return error(" answered " + std::to_string(reply.status) + ": " + log_excerpt(reply.body));
  JsonCursor cursor{reply.body, 0};
  const std::optional<JsonValue> record = json_parse(cursor);
  // The parse must cover the whole body but trailing white space, so `{"a":1} x` is refused as not
  // a record.
  bool whole = record && record->as_obj() != nullptr;
  if (whole) {
    json_skip_white(cursor);
    whole = cursor.pos == reply.body.size();
  }
  if (!whole) return error(": not a GameServer record: " + quoted_excerpt(reply.body));
  const JsonValue* status = field(*record, "status");
  const JsonValue* state = status != nullptr ? field(*status, "state") : nullptr;
  const std::string* word = state != nullptr ? state->as_str() : nullptr;
  // Any other state, or none, is a success with no annotations, distinct from an error, so the
  // wait keeps polling without logging.
  if (word == nullptr || *word != "Allocated") return std::optional<AgonesAnnotations>();
  return std::optional<AgonesAnnotations>(text_annotations(*record));
}

std::optional<AgonesAnnotations> read_allocation(const HttpReply& reply) {
  auto read = read_gameserver(reply);
  // Errors and "not allocated" both fold into none here.
  return read ? *read : std::nullopt;
}

Result<std::optional<AgonesAnnotations>> poll_gameserver(std::string_view base) {
  constexpr std::string_view path = "/gameserver";
  const HttpOutcome outcome =
      http_exchange("GET", std::string(base) + std::string(path), std::nullopt, std::nullopt, agones_timeout_seconds);
  if (!outcome.reply) return error(call_failure(path, outcome));
  auto read = read_gameserver(*outcome.reply);
  if (!read) return error(std::string(path) + read.message());
  return read;
}

std::optional<AgonesAnnotations> wait_for_allocation(std::string_view base, const StopAsked& stop, const LogLine& log,
                                                     AllocationPolling polling) {
  // Time of the last log line. The first unreadable poll logs at once, then at most once per log
  // interval: with 250 ms polls and 10 s, about one line per 40 failures. Readable polls neither
  // log nor reset it.
  std::optional<std::chrono::steady_clock::time_point> logged;
  for (;;) {
    auto polled = poll_gameserver(base);
    // Both the read and its content must be present: an Allocated record.
    if (polled && *polled) return std::move(*polled);
    const auto now = std::chrono::steady_clock::now();
    if (!polled && log && (!logged || now - *logged >= polling.log_interval)) {
      log("agones: " + polled.message());
      logged = now;
    }
    if (!pause_unless(polling.interval, stop)) return std::nullopt;
  }
}

namespace {

bool has_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (white_space_at(text, i) > 0) return true;
  }
  return false;
}

// The annotation's value when it can go into a request line; else why not.
Status check_annotation(std::string_view name, std::string_view value, bool one_word) {
  std::string fault;
  if (has_control_character(value)) {
    fault = "holds a control character";
  } else if (utf8_characters(value) > annotation_characters) {
    fault = "is longer than " + std::to_string(annotation_characters) + " characters";
  } else if (one_word && has_white_space(value)) {
    fault = "holds white space";
  }
  if (fault.empty()) return done();
  return error("the annotation " + std::string(name) + " " + fault + ": " + quoted_excerpt(value));
}

}  // namespace

Result<std::string> opening_line_from_annotations(const AgonesAnnotations& annotations) {
  // The seed may hold white space because it is only parsed and never copied into the line.
  const std::pair<std::string_view, bool> checked[] = {
      {"velmora/seed", false}, {"velmora/classes", true}, {"velmora/campaign", true}};
  for (const auto& [name, one_word] : checked) {
    const auto it = annotations.find(std::string(name));
    if (it == annotations.end()) continue;
    if (auto fit = check_annotation(name, it->second, one_word); !fit) return error(fit.message());
  }
  std::uint64_t seed = 1;
  if (const auto it = annotations.find("velmora/seed"); it != annotations.end()) {
    // A seed like "12 34" or "x" does not parse and becomes 1.
    seed = parse_unsigned(it->second).value_or(1);
  }
  std::vector<std::string_view> classes;
  if (const auto it = annotations.find("velmora/classes"); it != annotations.end()) {
    std::string_view rest = it->second;
    for (;;) {
      // Empty pieces are skipped. Seed "7", classes "knight,,mage" and campaign "north" give "new
      // 7 2 knight mage campaign=north"; with no classes the line is "new 7 1".
      const std::size_t comma = rest.find(',');
      const std::string_view piece = rest.substr(0, comma);
      if (!piece.empty()) classes.push_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // A party of one fighter per class named: "new" refuses more classes than players.
  std::string line = "new " + std::to_string(seed) + " " + std::to_string(std::max<std::size_t>(classes.size(), 1));
  for (const std::string_view piece : classes) line.append(" ").append(piece);
  if (const auto it = annotations.find("velmora/campaign"); it != annotations.end()) {
    line.append(" campaign=").append(it->second);
  }
  return line;
}

namespace {

// A failed ping is only logged; it never ends the pings or the start.
void ping(const std::string& base, const LogLine& log) {
  if (auto pinged = agones_post(base, "/health"); !pinged) log("agones health: " + pinged.message());
}

}  // namespace

void health_loop(std::string base, LogLine log, std::chrono::milliseconds interval, std::stop_token stop) {
  // Each pass pings, then pauses; the loop ends when the pause reports the stop.
  while (!stop.stop_requested()) {
    ping(base, log);
    if (!pause(interval, stop)) return;
  }
}

Status AgonesHealth::start(std::string base, LogLine log, std::chrono::milliseconds interval) {
  // A running thread is stopped and joined first, so one AgonesHealth holds at most one pinging
  // thread.
  stop();
  // The first ping is sent before start returns, so whatever the caller does
  // next (posting "/ready") comes after it.
  ping(base, log);
  auto pinging = start_thread(
      [base = std::move(base), log = std::move(log), interval](std::stop_token stop) {
        // The thread pauses before its first ping, since start has already sent one, keeping pings
        // an interval apart.
        if (pause(interval, stop)) health_loop(base, log, interval, stop);
      },
      service_stack_bytes);
  if (!pinging) return error("cannot start the health pings: " + pinging.message());
  // thread_ is only replaced on success; after a failure running() is false.
  thread_ = std::move(*pinging);
  return done();
}

void AgonesHealth::stop() {
  // Makes stop a no-op when never started or already stopped, which the destructor relies on.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

Result<std::string> agones_start(AgonesHealth& health, const std::string& base, LogLine log, const StopAsked& stop,
                                 AllocationPolling polling) {
  // Only a thread that cannot start is an error here; a failed first ping is just logged.
  if (auto started = health.start(base, log); !started) return error("agones: " + started.message());
  // The first ping may have waited for its time-out: a stop asked for
  // meanwhile must not be followed by a "/ready" that invites players.
  if (stop()) return error("stopped");
  if (auto ready = agones_post(base, "/ready"); !ready) return error("agones: " + ready.message());
  auto annotations = wait_for_allocation(base, stop, log, polling);
  // Checked again after the wait: an allocation seen as a stop arrives still ends with "stopped"
  // rather than opening a game.
  if (!annotations || stop()) return error("stopped");
  auto opening = opening_line_from_annotations(*annotations);
  if (!opening) return error("cannot start the game: " + opening.message());
  return opening;
}

}  // namespace velmora
