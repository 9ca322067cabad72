#include "web/error_reporter.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>

#include "core/base/text.h"
#include "web/http_client.h"
#include "web/http_wire.h"
#include "web/peer_text.h"

namespace velmora {

namespace {

constexpr std::string_view dsn_not_http =
    "SENTRY_DSN must be http:// (GlitchTip's address inside the cluster): https needs TLS, not on the standard library";
constexpr std::string_view dsn_no_key = "SENTRY_DSN has no key";
constexpr std::string_view dsn_no_project = "SENTRY_DSN has no project id";
constexpr std::string_view dsn_malformed = "SENTRY_DSN is not http://KEY@HOST/PROJECT_ID";
constexpr std::string_view dsn_not_utf8 = "SENTRY_DSN is not valid UTF-8";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// Visible ASCII: nothing that could end a request line or a header.
bool all_visible(std::string_view s, std::string_view refused = "") {
  for (char c : s) {
    if (c < 0x21 || c > 0x7E || refused.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool host_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
}

bool ipv6_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// A port of one to five digits from 1 to 65535.
bool valid_port(std::string_view s) {
  if (s.size() > 5 || !all_digits(s)) return false;
  const auto port = parse_unsigned(s, 65535);
  return port && *port > 0;
}

// HOST as "host:port": a bracketed IPv6 address splits after its "]", a name
// at its last ":"; without a port the collector is on port 80. Empty when the
// host cannot be reached as written.
std::string host_with_port(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  bool has_port = false;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return "";
    for (char c : host.substr(1, close - 1)) {
      if (!ipv6_char(c)) return "";
    }
    name = host.substr(0, close + 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "";
      port = rest.substr(1);
      has_port = true;
    }
  } else {
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
      has_port = true;
    }
    if (name.empty()) return "";
    for (char c : name) {
      if (!host_name_char(c)) return "";
    }
  }
  if (has_port && !valid_port(port)) return "";
  return std::string(name) + ":" + std::string(has_port ? port : "80");
}

// ---- Process-wide state ----

std::atomic<Reporter*> process_reporter{nullptr};
std::atomic<PanicHook> previous_panic_hook{nullptr};
std::atomic<std::terminate_handler> previous_terminate{nullptr};
thread_local std::string thread_name;

std::string current_exception_text() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "a panic";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "";
  } catch (...) {
  }
  return "a panic";
}

// Posts a fatal event for the panic from this thread, past the queue.
void report_panic(std::string_view message, const PanicPlace& place) {
  Reporter* reporter = active_reporter();
  if (!reporter) return;
  const std::string label = "thread " + (thread_name.empty() ? std::string("unnamed") : thread_name);
  const std::string_view text = clip_message(message);
  const std::string envelope =
      reporter->event_envelope("fatal", text, EventExtra{"exception", panic_exception(text, label, place)});
  const Status sent = reporter->send_envelope(envelope);
  if (!sent) write_log_line("sentry: " + sent.message());
}

// An exception that nobody caught, on any thread, or a call of std::terminate.
[[noreturn]] void on_terminate() {
  static std::atomic<bool> entered{false};
  if (!entered.exchange(true)) report_panic(current_exception_text(), PanicPlace{});
  if (std::terminate_handler previous = previous_terminate.load()) previous();
  std::abort();
}

}  // namespace

std::string_view clip_message(std::string_view message) {
  if (message.size() <= reported_message_bytes) return message;
  std::size_t end = reported_message_bytes;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return message.substr(0, end);
}

// ---- Configuration ----

std::optional<std::string> env_value(const char* raw) {
  if (!raw) return std::nullopt;
  const std::string_view text(raw);
  if (!valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> read_env(const char* name) { return env_value(std::getenv(name)); }

Result<Dsn> parse_dsn(std::string_view dsn) {
  constexpr std::string_view scheme = "http://";
  if (dsn.substr(0, scheme.size()) != scheme) return error(std::string(dsn_not_http));
  const std::string_view rest = dsn.substr(scheme.size());
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return error(std::string(dsn_no_key));
  const std::string_view user = rest.substr(0, at);
  const std::string_view key = user.substr(0, user.find(':'));
  const std::string_view after = rest.substr(at + 1);
  const std::size_t slash = after.find('/');
  if (slash == std::string_view::npos) return error(std::string(dsn_no_project));
  const std::string_view host = after.substr(0, slash);
  std::string_view path = after.substr(slash + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string_view project = path;
  std::string prefix;
  if (const std::size_t last = path.rfind('/'); last != std::string_view::npos) {
    project = path.substr(last + 1);
    prefix = "/" + std::string(path.substr(0, last));
  }
  // The key goes into a header and the prefix into the request line: only
  // visible ASCII, and no comma in the key, which separates the header's fields.
  const std::string authority = host_with_port(host);
  if (key.empty() || !all_visible(key, ",") || authority.empty() || !all_digits(project) || !all_visible(prefix)) {
    return error(std::string(dsn_malformed));
  }
  return Dsn{std::string(key), "http://" + authority + prefix + "/api/" + std::string(project) + "/envelope/"};
}

double parse_sample_rate(const std::optional<std::string>& text) {
  constexpr double fallback = 1.0;
  if (!text) return fallback;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return fallback;
  }
  double rate = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), rate);
  if (end != digits.data() + digits.size() || digits.empty()) return fallback;
  // A number beyond the range of a double is still a number: it underflows
  // to 0 or overflows to an infinity, with its sign.
  if (failure == std::errc::result_out_of_range) return std::strtod(std::string(digits).c_str(), nullptr);
  if (failure != std::errc()) return fallback;
  return rate;
}

Result<std::optional<ReporterConfig>> reporter_config(const EnvReader& env) {
  const auto value = [&env](const char* name) -> std::optional<std::string> {
    const std::optional<std::string> raw = env(name);
    return raw ? env_value(raw->c_str()) : std::nullopt;
  };
  const std::optional<std::string> raw_dsn = env("SENTRY_DSN");
  const std::string_view dsn_text = raw_dsn ? trim_white(*raw_dsn) : std::string_view();
  if (dsn_text.empty()) return std::optional<ReporterConfig>();
  if (!valid_utf8(dsn_text)) return error(std::string(dsn_not_utf8));
  Result<Dsn> dsn = parse_dsn(dsn_text);
  if (!dsn) return error(dsn.message());
  ReporterConfig config;
  config.key = std::move(dsn->key);
  config.endpoint = std::move(dsn->endpoint);
  config.dsn = std::string(dsn_text);
  config.release = value("SENTRY_RELEASE").value_or("some-velmora@" + std::string(reporter_version));
  config.environment = value("SENTRY_ENVIRONMENT").value_or("production");
  config.server_name = value("HOSTNAME").value_or("");
  config.traces_sample_rate = parse_sample_rate(value("SENTRY_TRACES_SAMPLE_RATE"));
  return std::optional<ReporterConfig>(std::move(config));
}

// ---- Sending ----

std::string sentry_auth_header(std::string_view key) {
  return "Sentry sentry_version=7, sentry_key=" + std::string(key) + ", sentry_client=velmora/" +
         std::string(reporter_version);
}

Result<CollectorReply> http_collector_post(const std::string& url, const std::string& auth,
                                           const std::string& envelope) {
  HttpOutcome outcome = http_exchange("POST", url, HttpHeader{"X-Sentry-Auth", auth},
                                      HttpBody{"application/x-sentry-envelope", envelope}, collector_timeout_seconds);
  const std::string call = "POST " + std::string(url_path(url)) + ": ";
  if (!outcome.reply) {
    switch (outcome.failure) {
      case HttpFailure::timed_out:
        return error(call + "no answer in " + std::to_string(collector_timeout_seconds) + " s");
      case HttpFailure::unreadable: return error(call + outcome.reply.message());
      case HttpFailure::unreachable: break;
    }
    return error(outcome.reply.message());
  }
  HttpReply& reply = *outcome.reply;
  CollectorReply answer{reply.status, std::move(reply.body), std::nullopt, std::nullopt};
  if (auto value = reply.header("retry-after")) answer.retry_after = std::string(*value);
  if (auto value = reply.header("x-sentry-rate-limits")) answer.rate_limits = std::string(*value);
  return answer;
}

std::string_view envelope_category(std::string_view envelope) {
  const std::size_t first = envelope.find('\n');
  if (first == std::string_view::npos) return "default";
  const std::string_view item = envelope.substr(first + 1);
  if (item.starts_with(R"({"type":"event")")) return "error";
  if (item.starts_with(R"({"type":"transaction")")) return "transaction";
  return "default";
}

namespace {

// Whole seconds, a fraction rounded up, capped; none when not a number.
std::optional<std::chrono::seconds> limit_seconds(std::string_view text) {
  text = trim_white(text);
  const std::string_view whole = text.substr(0, text.find('.'));
  const std::string_view fraction = whole.size() < text.size() ? text.substr(whole.size() + 1) : std::string_view();
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto seconds = parse_unsigned(whole);
  if (!seconds || whole.starts_with('+')) return std::nullopt;
  const bool rounds_up = fraction.find_first_not_of('0') != std::string_view::npos;
  const std::uint64_t capped = std::min<std::uint64_t>(*seconds, static_cast<std::uint64_t>(rate_limit_cap.count()));
  return std::min(std::chrono::seconds(capped + (rounds_up ? 1 : 0)), rate_limit_cap);
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::vector<std::pair<std::string, std::chrono::seconds>> rate_limits_of(const CollectorReply& reply) {
  std::vector<std::pair<std::string, std::chrono::seconds>> limits;
  if (reply.rate_limits) {
    for (const std::string_view entry : split_on(*reply.rate_limits, ',')) {
      if (trim_white(entry).empty()) continue;
      const std::vector<std::string_view> fields = split_on(entry, ':');
      const std::chrono::seconds seconds = limit_seconds(fields[0]).value_or(rate_limit_default);
      const std::string_view categories = fields.size() > 1 ? trim_white(fields[1]) : std::string_view();
      if (categories.empty()) {
        limits.emplace_back("", seconds);
        continue;
      }
      for (const std::string_view category : split_on(categories, ';')) {
        if (!trim_white(category).empty()) limits.emplace_back(std::string(trim_white(category)), seconds);
      }
    }
    if (!limits.empty()) return limits;
  }
  if (reply.status == 429) {
    const auto seconds = reply.retry_after ? limit_seconds(*reply.retry_after) : std::nullopt;
    limits.emplace_back("", seconds.value_or(rate_limit_default));
  }
  return limits;
}

// ---- Reporter ----

Reporter::Reporter(ReporterConfig config, CollectorPost post, std::chrono::milliseconds flush_wait, Clock& clock)
    : config_(std::move(config)), post_(std::move(post)), flush_wait_(flush_wait), clock_(clock) {
  auto worker = start_thread([this] { work(); }, service_stack_bytes);
  if (worker) {
    worker_ = std::move(*worker);
  } else {
    worker_error_ = worker.message();
  }
}

Reporter::~Reporter() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    closed_ = true;
  }
  queue_ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void Reporter::add_breadcrumb(std::string_view level, std::string_view message) {
  // The level is kept as a static text, whatever the caller's text lives on.
  const std::string_view kept = level == "error" ? std::string_view("error") : std::string_view("info");
  Breadcrumb crumb{rfc3339_timestamp(), std::string(clip_message(message)), kept};
  std::lock_guard<std::mutex> lock(ring_mutex_);
  if (ring_.size() >= breadcrumb_capacity) ring_.pop_front();
  ring_.push_back(std::move(crumb));
}

std::vector<Breadcrumb> Reporter::breadcrumbs() const {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return std::vector<Breadcrumb>(ring_.begin(), ring_.end());
}

std::string Reporter::event_envelope(std::string_view level, std::string_view message,
                                     std::optional<EventExtra> extra) const {
  const std::string event_id = random_hex_id(2);
  JsonObj fields = error_event_fields(level, clip_message(message), config_.logger, breadcrumbs(), std::move(extra));
  const Json event = sentry_event_header(config_, event_id, rfc3339_timestamp(), std::move(fields));
  return envelope_text(config_.dsn, event_id, rfc3339_timestamp(), "event", json_to_string(event));
}

void Reporter::capture_event(std::string envelope) {
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    ++pending_;
  }
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    const bool room = queue_.size() < envelope_queue_capacity && envelope.size() <= envelope_queue_bytes - queued_bytes_;
    if (!closed_ && room) {
      queued_bytes_ += envelope.size();
      queue_.push_back(std::move(envelope));
      queued = true;
    } else if (!closed_) {
      ++drops_.queue_full;
    }
  }
  if (queued) {
    queue_ready_.notify_one();
  } else {
    // The worker writes the count.
    queue_ready_.notify_one();
    queue_done();
  }
}

Status Reporter::send_envelope(const std::string& envelope) const {
  Result<CollectorReply> reply = post_(config_.endpoint, sentry_auth_header(config_.key), envelope);
  if (!reply) return error(reply.message());
  if (reply->status >= 200 && reply->status <= 299) return done();
  return error("GlitchTip answered " + std::to_string(reply->status) + ": " + log_excerpt(reply->body, false));
}

void Reporter::flush() {
  const auto deadline = std::chrono::steady_clock::now() + flush_wait_;
  std::size_t abandoned = 0;
  {
    std::unique_lock<std::mutex> lock(pending_mutex_);
    pending_done_.wait_until(lock, deadline, [this] { return pending_ == 0; });
    abandoned = pending_;
  }
  std::string dropped;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    dropped = drop_line_locked(true);
  }
  if (!dropped.empty()) note(dropped);
  if (abandoned > 0) {
    const auto ms = flush_wait_.count();
    const std::string waited = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    note("sentry: envelopes abandoned at exit: " + std::to_string(abandoned) + " (the collector did not take them in " +
         waited + ")");
  }
}

std::size_t Reporter::pending() const {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  return pending_;
}

DropCounts Reporter::drops() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return drops_;
}

std::string Reporter::drop_line_locked(bool now) {
  if (!drops_.any()) return "";
  const std::chrono::nanoseconds at = clock_.monotonic();
  if (!now && drops_written_ && at - *drops_written_ < drop_report_interval) return "";
  std::string line = "sentry: envelopes dropped:";
  if (drops_.queue_full > 0) line += " " + std::to_string(drops_.queue_full) + " (queue full)";
  if (drops_.queue_full > 0 && drops_.rate_limited > 0) line += ",";
  if (drops_.rate_limited > 0) line += " " + std::to_string(drops_.rate_limited) + " (rate limited)";
  drops_ = DropCounts{};
  drops_written_ = at;
  return line;
}

void Reporter::note(const std::string& line) {
  write_log_line(line);
  add_breadcrumb("info", line);
}

void Reporter::work() {
  for (;;) {
    std::optional<std::string> envelope;
    std::string dropped;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      const auto ready = [this] { return closed_ || !queue_.empty(); };
      if (drops_.any() && drops_written_) {
        // Drops to write: the worker wakes when the line is due, even when nothing more comes.
        const auto since = clock_.monotonic() - *drops_written_;
        const auto left = std::max<std::chrono::nanoseconds>(drop_report_interval - since, std::chrono::milliseconds(1));
        queue_ready_.wait_for(lock, left, ready);
      } else {
        queue_ready_.wait(lock, [this, &ready] { return ready() || drops_.any(); });
      }
      if (closed_) return;
      dropped = drop_line_locked(false);
      if (!queue_.empty()) {
        envelope = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= envelope->size();
      }
    }
    if (!dropped.empty()) note(dropped);
    if (!envelope) continue;
    deliver(*envelope);
    queue_done();
  }
}

void Reporter::deliver(const std::string& envelope) {
  const std::chrono::nanoseconds now = clock_.monotonic();
  const std::string_view category = envelope_category(envelope);
  for (const std::string_view held : {std::string_view(), category}) {
    const auto it = held_until_.find(held);
    if (it != held_until_.end() && now < it->second) {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      ++drops_.rate_limited;
      return;
    }
  }
  Result<CollectorReply> reply = post_(config_.endpoint, sentry_auth_header(config_.key), envelope);
  if (!reply) {
    write_log_line("sentry: " + reply.message());
    return;
  }
  if (reply->status < 200 || reply->status > 299) {
    write_log_line("sentry: GlitchTip answered " + std::to_string(reply->status) + ": " +
                   log_excerpt(reply->body, false));
  }
  hold(*reply);
}

void Reporter::hold(const CollectorReply& reply) {
  const std::chrono::nanoseconds now = clock_.monotonic();
  std::vector<std::string> newly;
  std::chrono::seconds longest{0};
  for (const auto& [category, seconds] : rate_limits_of(reply)) {
    // Only the categories this reporter sends are kept, whatever the collector names.
    if (category != "" && category != "error" && category != "transaction" && category != "default") continue;
    if (seconds.count() == 0) continue;
    auto [it, added] = held_until_.try_emplace(category, now);
    const bool running = !added && now < it->second;
    it->second = std::max(it->second, now + std::chrono::nanoseconds(seconds));
    if (!running) newly.push_back(category.empty() ? "all" : category);
    longest = std::max(longest, seconds);
  }
  if (newly.empty()) return;
  write_log_line("sentry: GlitchTip limits " + join(newly, ", ") + " envelopes: not sent for " +
                 std::to_string(longest.count()) + " s");
}

void Reporter::queue_done() {
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    --pending_;
  }
  pending_done_.notify_all();
}

// ---- The process-wide reporter ----

Result<bool> sentry_init() {
  const EnvReader as_set = [](const char* name) -> std::optional<std::string> {
    const char* raw = std::getenv(name);
    return raw != nullptr ? std::optional<std::string>(raw) : std::nullopt;
  };
  return sentry_init_with(as_set, http_collector_post);
}

Result<bool> sentry_init_with(const EnvReader& env, CollectorPost post) {
  Result<std::optional<ReporterConfig>> config = reporter_config(env);
  if (!config) {
    write_log_line("sentry: " + config.message());
    return false;
  }
  if (!*config) return false;
  auto* reporter = new Reporter(std::move(**config), std::move(post));
  if (!reporter->worker_error().empty()) {
    const std::string line = "sentry: cannot start the reporter's thread: " + reporter->worker_error();
    delete reporter;
    write_log_line(line);
    return error(line);
  }
  Reporter* expected = nullptr;
  if (!process_reporter.compare_exchange_strong(expected, reporter)) {
    delete reporter;
    return true;
  }
  if (thread_name.empty()) thread_name = "main";
  previous_panic_hook.store(set_panic_hook(&panic_hook));
  previous_terminate.store(std::set_terminate(&on_terminate));
  const ReporterConfig& c = reporter->config();
  write_log_line("sentry: " + c.logger + " to " + log_excerpt(c.endpoint) + " as " + log_excerpt(c.release));
  return true;
}

Reporter* active_reporter() { return process_reporter.load(std::memory_order_acquire); }

double traces_sample_rate() {
  const Reporter* reporter = active_reporter();
  return reporter ? reporter->config().traces_sample_rate : 1.0;
}

void write_log_line(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void log_info(std::string_view message) {
  write_log_line(message);
  add_breadcrumb("info", message);
}

void log_error(std::string_view message) {
  write_log_line(message);
  if (Reporter* reporter = active_reporter()) {
    reporter->capture_event(reporter->event_envelope("error", message));
    reporter->add_breadcrumb("error", message);
  }
}

void add_breadcrumb(std::string_view level, std::string_view message) {
  if (Reporter* reporter = active_reporter()) reporter->add_breadcrumb(level, message);
}

void capture_event(std::string envelope) {
  if (Reporter* reporter = active_reporter()) reporter->capture_event(std::move(envelope));
}

std::string sentry_event_json(std::string_view level, std::string_view message, std::optional<EventExtra> extra) {
  const Reporter* reporter = active_reporter();
  return reporter ? reporter->event_envelope(level, message, std::move(extra)) : std::string();
}

void sentry_flush() {
  if (Reporter* reporter = active_reporter()) reporter->flush();
}

void set_thread_name(std::string name) { thread_name = std::move(name); }

void panic_hook(std::string_view message, const PanicPlace& place) {
  if (PanicHook previous = previous_panic_hook.load()) previous(message, place);
  report_panic(message, place);
}

}  // namespace velmora
