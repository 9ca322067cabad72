// The online game server: one game for up to four remote players. Sessions
// arrive as events from the session threads; inputs as datagrams; a single
// loop owns every piece of game state, merges the inputs by tick, steps the
// game at 60 ticks a second (times the speed), sends every player the
// confirmed ticks, and stops when nobody has been connected for the idle time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/disk.h"
#include "core/net/net_host.h"
#include "server/online/online_channel.h"
#include "server/online/online_config.h"
#include "server/online/online_hooks.h"
#include "server/online/output_queue.h"
#include "server/online/record_text.h"
#include "server/online/online_slots.h"
#include "server/service/protocol.h"
#include "web/sockets.h"
#include "web/threads.h"

namespace velmora {

// Connections that have not joined are charged to the address they come from
// (joined ones are bounded by the slots). A new connection beyond an
// address's share closes that address's oldest; beyond the cap of them all,
// the oldest of the address that holds the most. So idle sockets from one
// address, or a few, only ever push out their own and never keep a player
// from another address out.
inline constexpr std::size_t max_unjoined_per_address = 4;
inline constexpr std::size_t max_unjoined_sessions = 64;
// A session must have joined within this time.
inline constexpr std::chrono::seconds join_time{10};
// Bytes waiting for one session; a session past this is closed. The stage
// record it is sent does not count: the text is shared with the server's own
// copy, and a record may grow well past this (to the replay file's bound)
// while every join must still be able to take it.
inline constexpr std::size_t max_session_backlog = 16u << 20;
// A session whose waiting bytes have not moved for this long is closed.
inline constexpr std::chrono::seconds stalled_time{2};
// The receive buffer asked for the tick port.
inline constexpr std::size_t udp_receive_buffer = 4u << 20;
// Datagrams read at the start of a pass, before the wait for the deadline.
inline constexpr std::size_t datagrams_per_drain = 256;
// The loop falls at most this many tick periods behind before it drops the backlog.
inline constexpr std::int64_t catch_up_periods = 30;
// A slot's own player reconnects at most once per this time.
inline constexpr std::chrono::milliseconds reconnect_interval{500};
// Each player puts at most one party command into the game per this time,
// with a burst of `command_burst` at once.
inline constexpr std::chrono::milliseconds command_interval{100};
inline constexpr std::int64_t command_burst = 10;

// One connection to the session port.
struct OnlineSession {
  enum class State { connected, joined };
  State state = State::connected;
  std::size_t slot = 0;         // when joined
  std::uint64_t session_id = 0;  // when joined
  std::unique_ptr<Stream> stream;
  PeerOrigin origin;  // what its unjoined time is charged to
  // Its reader's events (none when they come to the loop some other way);
  // closed with the session, so that its queued lines are dropped and the
  // reader ends.
  std::shared_ptr<EventChannel> inbox;
  OutputQueue outbound;  // bytes the stream has not taken yet
  Instant opened{0};
  Instant progress{0};  // when the waiting bytes last moved (or began to wait)
};

// What the server reaches outside itself.
struct OnlineEnv {
  Clock& clock;
  Datagrams& udp;
  Disk& disk;
  OnlineHooks& hooks;
};

struct OnlineServer {
  explicit OnlineServer(OnlineEnv env) : env(env) {}

  OnlineEnv env;
  SlotTable slots;
  ServerState state;
  NetHost host;
  std::chrono::nanoseconds away{0};
  std::chrono::nanoseconds idle{0};
  std::map<std::uint64_t, OnlineSession> sessions;
  std::array<std::int64_t, net_slots> looks{};
  std::uint64_t stage_seen = 0;  // the stage counter the sessions were last synced to
  bool dev = false;
  bool metrics = false;  // a metrics port was given
  // Per slot: when its player's party commands have used up their time (the
  // quota: one per `command_interval`, `command_burst` ahead at most).
  std::array<Instant, net_slots> commands_due{};
  // Per slot: its last reconnect (a client coming back to its own slot).
  std::array<std::optional<Instant>, net_slots> reconnected{};
  RecordText record_text;  // the stage record's text, as joiners get it
  // Closes the session port at a stop, before anything there may wait.
  std::function<void()> stop_accepting;

  // The loop's figures; players, game seconds and guessed inputs are filled
  // in when the metrics are published.
  MetricsStats stats;
  StageResults results;
  std::optional<StageTransaction> transaction;
  Instant started{0};  // when the game was created
  Instant metrics_at{0};
  std::optional<Instant> idle_since;
  Instant deadline{0};
  Instant tick_due{0};  // when the tick of this pass was due
  std::chrono::nanoseconds period{0};
  std::array<std::uint8_t, datagram_buffer_bytes> receive_buffer{};
  std::vector<std::uint8_t> send_buffer;
  bool stopped = false;
};

// The tick period: 16666 µs divided by the speed (0 counts as 1), at least 1 µs.
std::chrono::nanoseconds tick_period(std::uint32_t speed);

// Creates the game with the opening request and readies the loop; none (after
// an error log line) when the request makes no game.
std::unique_ptr<OnlineServer> open_online_game(const OnlineConfig& config, const std::string& opening, OnlineEnv env);

// One event from the session threads.
void handle_server_event(OnlineServer& server, ServerEvent event);

// One received datagram.
void handle_datagram(OnlineServer& server, std::span<const std::uint8_t> bytes, const SocketAddress& from);

// One pass of the loop: events, datagrams until the deadline, at most one
// tick, the tick datagrams and session writes, the idle check, then whether
// the hooks ask the server to stop. Sets `stopped` after either stop.
void online_pass(OnlineServer& server, EventChannel& channel);

// Binds the ports, starts the services and the session threads, creates the
// game and runs the loop until the idle stop or a stop the hooks ask for; the
// exit status (0, or 1 when it cannot start, a thread it needs among the
// causes). The hooks hear of the port only once the start can no longer be
// refused: after the game is created, or under Agones once the services have
// started (the game then waits for the allocation).
int run_online_server(const OnlineConfig& config, OnlineHooks& hooks, Disk& disk = real_disk(),
                      ThreadSpawner& threads = system_threads());

}  // namespace velmora
