// The online client's connection: the handshake against a scripted server on
// loopback (replies, refusals, broken welcomes and stages), requests and late
// replies, and reconnection, both on its clock and against the real online
// server run in-process.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <thread>

#include "core/base/text.h"
#include "core/data/game_data.h"
#include "core/replay/replay.h"
#include "core/world/state_hash.h"
#include "server/client/client_pump.h"
#include "server/client/client_session.h"
#include "server/online/online_server.h"
#include "server/service/protocol.h"
#include "tests/support/support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Short waits keep the failing cases quick: the "slow" request's 400 ms sleep outlasts answer_wait
// of 300 ms, and retry_pause of 10 ms sets the spacing that the unreachable-server test measures
// its connect attempts by.
ClientTimings quick_timings() {
  ClientTimings t;
  t.connect_timeout = 500ms;
  t.retry_pause = 10ms;
  t.answer_wait = 300ms;
  t.reply_poll = 10ms;
  return t;
}

// The "sync" line and record lines of a new two-player game, and the state
// hash of its world.
struct StageText {
  std::vector<std::string> lines;
  std::uint64_t hash = 0;
};

// Creates a game with "new 7 2" on a fresh server state backed by an in-memory disk and a fake
// clock, then writes its replay record as lines. A data_hash given here replaces the record's own,
// which lets a test forge a stage recorded with other game data.
StageText stage_text(std::uint16_t epoch, std::optional<std::uint64_t> data_hash = std::nullopt) {
  testing::MemoryDisk disk;
  FakeClock clock;
  ServerState state = new_server_state(std::nullopt, disk, clock);
  (void)handle_request(state, "new 7 2");
  ReplayRecord record = *state.record;
  if (data_hash) record.data_hash = data_hash;
  // The empty first entry holds the place of the header, which can only be filled in once the
  // record lines have been counted.
  StageText stage{{""}, state_hash(*state.game)};
  for_each_line(write_replay(record), [&](std::uint64_t, std::string_view l) { stage.lines.emplace_back(l); });
  // The header's count leaves out the header itself: with 5 record lines, lines has 6 entries and
  // this becomes "sync 3 5" for epoch 3.
  stage.lines[0] = "sync " + std::to_string(epoch) + " " + std::to_string(stage.lines.size() - 1);
  return stage;
}

std::vector<std::string> stage_lines(std::uint16_t epoch, std::optional<std::uint64_t> data_hash = std::nullopt) {
  return stage_text(epoch, data_hash).lines;
}

// The client accepts the trailing 4. The refusal table shows it rejects 0 and 5 in that place, and
// any slot that is not below it.
std::vector<std::string> welcome_and_stage(std::uint64_t slot, std::uint64_t session) {
  std::vector<std::string> lines{"welcome " + std::to_string(slot) + " " + std::to_string(session) + " 4"};
  for (auto& l : stage_lines(3)) lines.push_back(l);
  return lines;
}

// Dropping the stream (closed without a shutdown) then resets the connection.
void reset_on_close(Stream& stream) {
  // With linger on and a zero timeout, closing the socket sends a reset rather than a normal
  // close, so the client reads "Connection reset by peer".
  const linger abort{1, 0};
  ::setsockopt(dynamic_cast<SocketStream&>(stream).fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// A server on loopback that answers each connection from a script: once the
// client's "connect" line is in, the lines the script gives for that
// connection (a line "<close>" closes it); after that, a request line is
// answered by `answer`.
class ScriptedServer {
 public:
  using Script = std::function<std::vector<std::string>(std::size_t connection)>;
  using Answer = std::function<std::string(const std::string& line)>;

  // Port 0 lets the kernel pick a free port, which address() reports. The serving thread starts at
  // once, so connections are accepted from the moment the constructor returns.
  explicit ScriptedServer(Script script, Answer answer = {}) : script_(std::move(script)), answer_(std::move(answer)) {
    listener_ = std::move(listen_tcp("127.0.0.1", 0).value());
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() { stop(); }
  // Closes the listener and the open connection: later connections are refused.
  void stop() {
    // A second call, such as the destructor after an explicit stop, returns here because the
    // thread has already been joined.
    if (!thread_.joinable()) return;
    // Wakes the pending accept so that serve returns.
    listener_->interrupt();
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so a connection accepted at the same moment is dropped by the check in
      // serve rather than served.
      stopping_ = true;
      // Shut down, not closed: the serving thread reads it and drops it.
      if (open_) ::shutdown(dynamic_cast<SocketStream&>(*open_).fd(), SHUT_RDWR);
    }
    // Joins before closing the listener, because the serving thread may still be inside accept on
    // it.
    thread_.join();
    listener_->close();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(listener_->port()); }
  // Returns a copy taken under the lock, because the serving thread keeps appending while a test
  // reads.
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Connections are served one at a time, each to its end before the next accept. n counts them
  // from 0, so a script can answer a reconnection differently from the first join.
  void serve() {
    for (std::size_t n = 0;; ++n) {
      auto stream = listener_->accept();
      if (!stream) return;
      // Shared ownership lets stop shut the stream down from another thread while serve_one is
      // still reading it.
      std::shared_ptr<Stream> s(std::move(*stream));
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        open_ = s;
      }
      serve_one(*s, n);
      {
        std::lock_guard lock(mutex_);
        open_.reset();
      }
    }
  }
  void serve_one(Stream& stream, std::size_t n) {
    // Lines are capped at 1 MiB, so the test row of (1 << 20) + 1 characters ends the read and
    // yields the client's over-long-line error.
    LineReader reader(stream, 1 << 20);
    std::string line;
    while (reader.next(line) == LineReader::Outcome::line) {
      {
        std::lock_guard lock(mutex_);
        received_.push_back(line);
      }
      // Every line is recorded first, including a "game" line, which gets no answer. The script
      // runs again for each connect line, and "<reset>" ends the connection with a reset instead
      // of a close.
      if (line.starts_with("connect")) {
        for (const std::string& out : script_(n)) {
          if (out == "<reset>") return reset_on_close(stream);  // closed once dropped
          if (out == "<close>") return stream.close();
          (void)stream.write(out + "\n");
        }
      } else if (answer_ && !line.starts_with("game")) {
        (void)stream.write(answer_(line) + "\n");
      }
    }
  }

  Script script_;
  Answer answer_;
  std::unique_ptr<TcpListener> listener_;
  std::thread thread_;
  std::mutex mutex_;
  // The connection now being served, or null between connections; guarded by mutex_ so stop can
  // reach it.
  std::shared_ptr<Stream> open_;
  std::vector<std::string> received_;
  // Set by stop and checked after each accept.
  bool stopping_ = false;
};

// Gives no code, slot or session, so the connect line carries only the two fields seen in the
// first row of the connect-line test.
ClientJoin at(std::string address) {
  return ClientJoin{std::move(address), std::nullopt, std::nullopt, std::nullopt};
}

// Pairs the real clock and the short timings with a log captured as a string, so tests can check
// the join message.
struct Joining {
  std::ostringstream log;
  ClientEnv env{real_clock(), log, quick_timings()};
  Result<std::unique_ptr<ClientSession>> open(const ClientJoin& join) { return open_client(env, join); }
};

TEST(ClientHandshake, RepliesAndRefusalsBecomeTheirErrors) {
  const auto with = [](std::vector<std::string> first, std::vector<std::string> rest = {}) {
    for (auto& l : rest) first.push_back(l);
    return first;
  };
  auto sync = stage_lines(0);
  // Flipping the lowest bit makes a data hash that differs from the running game's.
  auto other_data = stage_lines(0, game_data().data_hash ^ 1);
  auto no_data = sync;
  // Removing the data lines and recounting the header must be refused just like a mismatched hash.
  std::erase_if(no_data, [](const std::string& l) { return l.starts_with("data "); });
  no_data[0] = "sync 0 " + std::to_string(no_data.size() - 1);
  struct Row {
    std::vector<std::string> lines;
    std::string error;
  };
  // Runs of spaces in a refusal collapse to one. A welcome with no stage after it times out as no
  // answer. "sync 1 2" followed by one record line and a close counts as cut short. An epoch of
  // 65536, beyond 16 bits, or a header missing its count, is not taken as a stage.
  const std::vector<Row> rows = {
      {{"refused the game is full"}, "refused: the game is full"},
      {{"refused   expected:  connect"}, "refused: expected: connect"},
      {{"welcome 1 99"}, "a malformed welcome"},
      {{"welcome 4 99 4"}, "a malformed welcome"},
      {{"welcome 1 99 0"}, "a malformed welcome"},
      {{"welcome 1 99 5"}, "a malformed welcome"},
      {{"welcome -1 99 4"}, "a malformed welcome"},
      {{"welcome 1 99 1"}, "a malformed welcome"},
      {{"welcome 3 99 2"}, "a malformed welcome"},
      {{"welcome 1 99 4"}, "the server did not answer"},
      {{"<close>"}, "the server closed the connection"},
      {{"welcome 1 99 4", "sync 0 1", "<close>"}, "the stage was cut short"},
      {{"welcome 1 99 4", "<close>"}, "the server closed the connection"},
      {{"<reset>"}, "cannot read from the server: Connection reset by peer"},
      {{std::string((1 << 20) + 1, 'w')}, "the server sent a line longer than 1 MiB"},
      {{"welcome 1 99 4", "sync 1 67108865"}, "the stage is too long"},
      {{"welcome 1 99 4", "sync 1"}, "expected a stage, got: sync 1"},
      {{"welcome 1 99 4", "sink 1 2"}, "expected a stage, got: sink 1 2"},
      {{"welcome 1 99 4", "sync 65536 0"}, "expected a stage, got: sync 65536 0"},
      {{"welcome 1 99 4", "sync 1 2", "velmora-replay 1"}, "the stage was cut short"},
      {{"welcome 1 99 4", "sync 1 1", "hello"}, "not a velmora replay"},
      {with({"welcome 1 99 4"}, other_data), "the stage was recorded with other game data"},
      {with({"welcome 1 99 4"}, no_data), "the stage was recorded with other game data"},
  };
  for (const Row& row : rows) {
    ScriptedServer server([&](std::size_t) { return row.lines; });
    Joining j;
    auto session = j.open(at(server.address()));
    // Only the first 40 characters are printed, because one row's line is over a megabyte long.
    ASSERT_FALSE(session) << row.lines[0].substr(0, 40);
    EXPECT_EQ(session.message(), row.error) << row.lines.back();
  }
  // The slot is written as "+2" and still read as 2. Both the confirmed and the predicted worlds
  // must start from the stage's world.
  ScriptedServer good([&](std::size_t) { return with({"welcome +2 77 4"}, sync); });
  Joining j;
  auto session = j.open(at(good.address()));
  ASSERT_TRUE(session) << session.message();
  EXPECT_EQ((*session)->slot, 2u);
  EXPECT_EQ((*session)->session_id, 77u);
  EXPECT_EQ((*session)->rollback.epoch, 0u);
  EXPECT_EQ(state_hash((*session)->rollback.confirmed), stage_text(0).hash);
  EXPECT_EQ(state_hash((*session)->rollback.predicted), stage_text(0).hash);
  EXPECT_TRUE(j.log.str().starts_with("joined slot 2 in ")) << j.log.str();
}

TEST(ClientHandshake, ConnectLineCarriesCodeSlotAndSession) {
  const std::string hash = hex16(game_data().data_hash);
  struct Row {
    ClientJoin join;
    std::vector<std::string> sent;
  };
  // A session is sent only when a slot is given, as the second row shows, and a code goes on a
  // "game" line ahead of the connect line.
  const std::vector<Row> rows = {
      {{"", std::nullopt, std::nullopt, std::nullopt}, {"connect 2 " + hash}},
      {{"", std::nullopt, std::nullopt, 55}, {"connect 2 " + hash}},
      {{"", std::nullopt, 3, std::nullopt}, {"connect 2 " + hash + " 3"}},
      {{"", "abc", 3, 55}, {"game abc", "connect 2 " + hash + " 3 55"}},
  };
  for (const Row& row : rows) {
    ScriptedServer server([](std::size_t) { return welcome_and_stage(3, 55); });
    ClientJoin join = row.join;
    join.address = server.address();
    Joining j;
    auto session = j.open(join);
    ASSERT_TRUE(session) << session.message();
    close_client(**session);
    EXPECT_EQ(server.received(), row.sent);
  }
}

TEST(ClientHandshake, UnreachableAndUnresolvableServers) {
  // Binding port 0 and then closing the listener leaves a port with nothing listening on it, so
  // every connect attempt is refused.
  auto closed = listen_tcp("127.0.0.1", 0).value();
  const std::uint16_t port = closed->port();
  closed->close();
  Joining j;
  const auto started = real_clock().monotonic();
  auto refused = j.open(at("127.0.0.1:" + std::to_string(port)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_GE(real_clock().monotonic() - started, 25 * 10ms);  // 26 attempts, a pause between each
  // An address with no port fails at resolution, before any connect is tried.
  auto no_port = j.open(at("localhost"));
  ASSERT_FALSE(no_port);
  EXPECT_TRUE(no_port.message().starts_with("cannot resolve localhost: ")) << no_port.message();
}

TEST(ClientCommand, RepliesInOrderAndALateReplyIsDropped) {
  ScriptedServer server([](std::size_t) { return welcome_and_stage(0, 9); },
                        [](const std::string& line) {
                          if (line == "slow") std::this_thread::sleep_for(400ms);
                          if (line == "sell") return reply_error("there is no merchant here");
                          return "{\"ok\":true,\"message\":\"" + line + "\"}";
                        });
  Joining j;
  auto session = j.open(at(server.address()));
  ASSERT_TRUE(session) << session.message();
  ClientSession& s = **session;
  const auto done = [](std::string word) { return CommandReply{"{\"ok\":true,\"message\":\"" + word + "\"}", true}; };
  const auto refused = [](std::string_view why) { return CommandReply{reply_error(why), false}; };
  EXPECT_EQ(client_command(s, "party"), done("party"));
  // The 400 ms sleep outlasts answer_wait, so the command gives up and counts one reply still owed
  // in abandoned.
  EXPECT_EQ(client_command(s, "slow"), refused("the server did not answer"));
  EXPECT_EQ(s.abandoned, 1u);
  // The late "slow" reply is read and dropped first, so "map" receives its own reply and the owed
  // count returns to 0.
  EXPECT_EQ(client_command(s, "map"), done("map"));
  EXPECT_EQ(s.abandoned, 0u);
  EXPECT_EQ(client_command(s, "sell"), refused("there is no merchant here"));
  EXPECT_EQ(client_command(s, "bye"), done("bye"));
  EXPECT_TRUE(s.said_bye);
  // Closing the connection after an ok "bye" must not start a reconnection.
  s.connection.shut_down();
  client_pump(s);
  EXPECT_FALSE(s.reconnecting);  // after an ok "bye" the client only ends
}

TEST(ClientReconnect, OneAttemptASecondUntilTheOwnSlotOrThirtySeconds) {
  // Welcomes slot 0 first, then slot 2 to the reconnection, then slot 0 again.
  ScriptedServer server([](std::size_t n) { return welcome_and_stage(n == 1 ? 2 : 0, 40 + n); });
  std::ostringstream log;
  FakeClock clock;
  ClientEnv env{clock, log, quick_timings()};
  auto opened = open_client(env, at(server.address()));
  ASSERT_TRUE(opened) << opened.message();
  ClientSession& s = **opened;
  start_reconnect(s);
  EXPECT_EQ(client_command(s, "party"), (CommandReply{reply_error("reconnecting to the online game"), false}));
  // Nothing is attempted until a full second has passed since start_reconnect.
  clock.advance(999ms);
  client_reconnect(s);
  EXPECT_EQ(server.received().size(), 1u);  // no attempt yet
  clock.advance(1ms);
  client_reconnect(s);  // welcomed into another slot: dropped
  EXPECT_TRUE(s.reconnecting);
  EXPECT_EQ(s.reconnects, 0u);
  clock.advance(1s);
  client_reconnect(s);
  ASSERT_FALSE(s.reconnecting);
  EXPECT_EQ(s.reconnects, 1u);
  EXPECT_EQ(s.slot, 0u);
  EXPECT_EQ(s.session_id, 42u);
  const std::string hash = hex16(game_data().data_hash);
  // Both reconnection attempts offer the first slot and session id, 0 and 40, even after the
  // dropped welcome into slot 2.
  EXPECT_EQ(server.received().at(1), "connect 2 " + hash + " 0 40");
  EXPECT_EQ(server.received().at(2), "connect 2 " + hash + " 0 40");

  // A server that is gone: the game is lost 30 s after reconnection began.
  server.stop();
  start_reconnect(s);
  // Twenty-nine one-second steps leave the game not yet lost; the thirtieth loses it, and later
  // calls keep the same reason.
  for (int i = 0; i < 29; ++i) {
    clock.advance(1s);
    client_reconnect(s);
    ASSERT_FALSE(s.lost) << i;
  }
  clock.advance(1s);
  client_reconnect(s);
  EXPECT_EQ(s.lost, "the online game cannot be reached");
  clock.advance(1s);
  client_reconnect(s);
  EXPECT_EQ(s.lost, "the online game cannot be reached");

  // A server that refuses every attempt was reached: its refusal is why.
  ScriptedServer refusing([](std::size_t n) {
    // Only the first connection is welcomed; each attempt after it is refused, and that refusal
    // becomes the reason the game is lost.
    return n == 0 ? welcome_and_stage(0, 7) : std::vector<std::string>{"refused your slot was given away"};
  });
  auto refused = open_client(env, at(refusing.address()));
  ASSERT_TRUE(refused) << refused.message();
  start_reconnect(**refused);
  for (int i = 0; i < 31; ++i) {
    clock.advance(1s);
    client_reconnect(**refused);
  }
  EXPECT_EQ((*refused)->lost, "refused: your slot was given away");
}

TEST(ClientReconnect, ATrickledStageEndsAtItsDeadlineAtJoinAndInReconnection) {
  // A record line every 9 s: each within its own wait, the whole not.
  std::vector<std::string> trickle{"welcome 0 8 4", "sync 0 1000000"};
  // The script is the welcome, the sync header and 20 record lines. The header promises a million
  // lines, so the stage can never finish.
  trickle.resize(22, "velmora-replay 1");
  std::ostringstream log;
  testing::SteppingClock clock;
  ClientTimings timings;
  timings.connect_timeout = 500ms;
  ClientEnv env{clock, log, timings};

  ScriptedServer joining([&](std::size_t) { return trickle; });
  clock.step = 9s;
  auto refused = open_client(env, at(joining.address()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "the stage was cut short");
  EXPECT_LT(clock.mono, 2min);

  ScriptedServer rejoining([&](std::size_t n) { return n == 0 ? welcome_and_stage(0, 40) : trickle; });
  // A step of 0 lets the first join finish without the clock moving. The 9 s step then applies
  // only to the reconnection.
  clock.step = 0s;
  auto opened = open_client(env, at(rejoining.address()));
  ASSERT_TRUE(opened) << opened.message();
  ClientSession& s = **opened;
  clock.step = 9s;
  const auto began = clock.mono;
  start_reconnect(s);
  // At most ten attempts are made, each one ending at the stage deadline, before the game must be
  // lost.
  for (int i = 0; i < 10 && !s.lost; ++i) client_reconnect(s);
  EXPECT_EQ(s.lost, "the online game cannot be reached");
  EXPECT_LT(clock.mono - began, 2min);
  EXPECT_NE(log.str().find("reconnection failed: the stage was cut short"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace velmora
