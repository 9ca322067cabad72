// The Agones game-server lifecycle through the SDK sidecar's local HTTP
// interface: health pings, ready, the wait for allocation and shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>
#include <string_view>

#include "core/base/result.h"
#include "web/http_client.h"
#include "web/threads.h"

namespace velmora {

inline constexpr std::uint16_t agones_default_port = 9358;
inline constexpr std::uint32_t agones_timeout_seconds = 2;
inline constexpr std::chrono::milliseconds agones_poll_interval{250};
inline constexpr std::chrono::milliseconds agones_health_interval{2000};
// An unreadable "/gameserver" is logged at most this often while the polls go on.
inline constexpr std::chrono::seconds agones_poll_log_interval{10};
// The most characters an annotation value may hold.
inline constexpr std::size_t annotation_characters = 200;

// The text-valued annotations of the GameServer record.
using AgonesAnnotations = std::map<std::string, std::string>;

// Whether a stop was asked for; called between the steps of the start.
using StopAsked = std::function<bool()>;

// "http://127.0.0.1:{port}" with the port of AGONES_SDK_HTTP_PORT as read
// (null when unset): white space trimmed at both ends; unset or blank gives
// 9358; else it must be a port from 1 to 65535 (decimal, an optional "+"),
// or the error names the variable and quotes its value.
Result<std::string> agones_base_address(const char* port_variable);
Result<std::string> agones_base_from_environment();

// POST base+path with the body "{}": success only for status 200; any other
// status gives "{path} answered {status}: {the reply's start}", a time-out
// "{path}: timed out after 2 s", an answer that cannot be read
// "{path}: {why}".
Status agones_post(std::string_view base, std::string_view path);

// A GameServer reply read: the annotations once it says "Allocated", none
// while it says anything else; an error when it is no record at all: a status
// other than 200, not a JSON object, or more after it than white space. The
// error's text follows the call's path (" answered 503: ..." or ": not a ...").
Result<std::optional<AgonesAnnotations>> read_gameserver(const HttpReply& reply);

// The annotations when the reply says "Allocated"; else none.
std::optional<AgonesAnnotations> read_allocation(const HttpReply& reply);

// One GET of "/gameserver": as read_gameserver, the error beginning "/gameserver".
Result<std::optional<AgonesAnnotations>> poll_gameserver(std::string_view base);

// How the wait for allocation polls, and how often it says that it cannot read the answers.
struct AllocationPolling {
  std::chrono::milliseconds interval = agones_poll_interval;
  std::chrono::milliseconds log_interval = agones_poll_log_interval;
};

// Polls every interval until the record says "Allocated"; none only when the
// stop is asked for first. A poll that cannot be read is logged as
// "agones: {why}", at most once each log interval; the polls go on.
std::optional<AgonesAnnotations> wait_for_allocation(std::string_view base, const StopAsked& stop,
                                                     const LogLine& log = {}, AllocationPolling polling = {});

// "new {seed} {players}", each non-empty class of "velmora/classes" (as
// many players as classes, at least 1), then " campaign={}" from
// "velmora/campaign"; a seed missing or unreadable is 1. Each of the three
// values is checked first: control characters, more than 200 characters, or
// white space in a class or the campaign refuse it, with a line naming the
// annotation and quoting its value (cut and escaped).
Result<std::string> opening_line_from_annotations(const AgonesAnnotations& annotations);

// The health pings: POST "/health" every interval on a thread of their own;
// a failure is logged as "agones health: {}" and the pings go on.
class AgonesHealth {
 public:
  AgonesHealth() = default;
  AgonesHealth(const AgonesHealth&) = delete;
  AgonesHealth& operator=(const AgonesHealth&) = delete;
  ~AgonesHealth() { stop(); }

  // Sends the first ping before it returns, then pings every interval; the
  // error: the thread cannot start.
  Status start(std::string base, LogLine log, std::chrono::milliseconds interval = agones_health_interval);
  // Ends the pings and waits for the thread.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  Thread thread_;
};

// The health thread's body: pings until the stop is requested.
void health_loop(std::string base, LogLine log, std::chrono::milliseconds interval, std::stop_token stop);

// The start of an Agones game server, in order: the health pings start (so a
// server waiting for allocation stays healthy), "/ready" is posted, then the
// wait for allocation. A stop asked for before "/ready" (while the first ping
// waits, say) means no "/ready" at all, and one asked for during the wait
// ends it. Gives the opening request line built from the annotations, or the
// line to log of what ended it: "agones: {}" for a failed "/ready" (or
// pings' thread), "cannot start the game: {}" for an annotation that cannot
// be used, "stopped" for a stop. The pings run on either way.
Result<std::string> agones_start(AgonesHealth& health, const std::string& base, LogLine log,
                                 const StopAsked& stop = [] { return false; }, AllocationPolling polling = {});

}  // namespace velmora
