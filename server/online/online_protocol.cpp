/*
 * Handles the text lines of each online session: it reads a "connect" line, gives the session a
 * slot and sends it the running stage's record and the looks, and then serves the joined player's
 * lines. Requests that act for a slot must name the player's own slot and fit both the tick's
 * command room and a per-slot quota. Every request, and the away check, changes the service state
 * through one path that compares the state's stage counter with server.stage_seen. When a new
 * stage began, a new host starts the next epoch and every joined session gets the whole stage
 * record; otherwise only the party commands the change added go out as "cmd" lines stamped for the
 * coming tick.
 */
#include "server/online/online_protocol.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/base/text.h"
#include "core/data/game_data.h"
#include "core/replay/replay.h"
#include "server/online/online_sessions.h"
#include "server/service/party_requests.h"
#include "server/service/protocol_numbers.h"
#include "web/json.h"

namespace velmora {

namespace {

using Words = std::vector<std::string_view>;

// The first words a joined player may pass on to the request service; any other word is refused,
// apart from "goto" and "debug" when the server runs in dev mode.
constexpr std::array online_requests{
    std::string_view("hello"), std::string_view("state"),    std::string_view("party"),
    std::string_view("map"),   std::string_view("shop"),     std::string_view("inventory"),
    std::string_view("hash"),  std::string_view("spend"),    std::string_view("continue"),
    std::string_view("travel"), std::string_view("retry"),   std::string_view("train"),
    std::string_view("hand"),  std::string_view("equip"),    std::string_view("unequip"),
    std::string_view("drop"),  std::string_view("buy"),      std::string_view("sell"),
    std::string_view("join"),  std::string_view("leave"),
};

// The requests that act for a slot named by their second word.
constexpr std::array own_slot_requests{
    std::string_view("buy"),   std::string_view("hand"), std::string_view("drop"),
    std::string_view("sell"),  std::string_view("join"), std::string_view("spend"),
    std::string_view("train"), std::string_view("equip"), std::string_view("leave"),
    std::string_view("unequip"),
};

// The requests besides those that may change the game's course for everyone.
constexpr std::array stage_requests{std::string_view("continue"), std::string_view("travel"),
                                    std::string_view("retry")};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// A success reply of the form {"ok":true,"message":MESSAGE}.
std::string ok_reply(std::string_view message) {
  return json_to_string(Json::object(2).add("ok", true).add("message", message));
}

// A signed 64-bit decimal with an optional sign.
std::optional<std::int64_t> parse_signed64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
    // A sign with nothing after it is refused, and so is a second '+'.
    if (s.empty() || s[0] == '+') return std::nullopt;
  }
  // A negative number may reach 2^63 so that INT64_MIN fits; a positive one stops at INT64_MAX.
  // For example, "-9223372036854775808" parses to a magnitude of 2^63.
  const auto magnitude = parse_unsigned(s, negative ? std::uint64_t{1} << 63 : INT64_MAX);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // 2^63 cannot be negated as an int64, so that case returns INT64_MIN directly; "-5" gives a
  // magnitude of 5 and returns -5.
  return *magnitude == std::uint64_t{1} << 63 ? INT64_MIN : -static_cast<std::int64_t>(*magnitude);
}

// Used both as a refusal reason and as an error reply.
constexpr std::string_view too_long_message = "request line too long";

// ---------------------------------------------------------------------------
// Joining

// One party request of the slot's player fits its quota, and is counted.
bool take_command_quota(OnlineServer& server, std::size_t slot) {
  const Instant now = server.env.clock.monotonic();
  // commands_due[slot] is when the slot's next command frees. Taking the max with now means idle
  // time earns no credit beyond the burst.
  const Instant due = std::max(server.commands_due[slot], now);
  // Were command_burst 3, three quick commands push due to now+3·interval. The fourth then sees
  // 3·interval > 2·interval and is refused until an interval passes.
  if (due - now > (command_burst - 1) * command_interval) return false;
  server.commands_due[slot] = due + command_interval;
  return true;
}

// The running stage as a joiner is sent it: "sync", the record text without
// its trailing party commands (they take effect at the coming tick; without
// any ticks command yet, every command is such a one), and a "cmd" line for
// each of those. Needs a record.
struct StageRecordText {
  // "sync EPOCH COUNT", where COUNT is the number of text lines that follow it.
  std::string sync;
  // The record text as shared parts together with its line count.
  StageText text;
  // One "cmd" line for each command from index `keep` on.
  std::vector<std::string> commands;
};

StageRecordText stage_record_text(OnlineServer& server) {
  const ReplayRecord& record = *server.state.record;
  // Commands from this index on belong to the coming tick and are sent as "cmd" lines instead of
  // record text.
  const std::size_t keep = commands_before_coming_tick(record);
  StageRecordText stage;
  stage.text = server.record_text.text(record, server.state.stage_counter);
  stage.sync = "sync " + std::to_string(server.host.epoch) + " " + std::to_string(stage.text.lines);
  for (std::size_t i = keep; i < record.commands.size(); ++i) {
    // Stamped with the current epoch and host.tick + 1, the tick in which they take effect.
    stage.commands.push_back(cmd_line(server.host.epoch, server.host.tick + 1, record.commands[i]));
  }
  return stage;
}

// Queues the stage record for each session: the text is shared by all of
// them, never copied per session.
void send_stage(OnlineServer& server, const std::vector<std::uint64_t>& keys) {
  // Without a record, each listed session gets an error line in place of the stage.
  if (!server.state.record) {
    for (std::uint64_t key : keys) send_to_session(server, key, reply_error("this game is not recorded"));
    return;
  }
  // Built once, whatever the number of keys.
  const StageRecordText stage = stage_record_text(server);
  for (std::uint64_t key : keys) {
    send_to_session(server, key, stage.sync);
    // The order matters to the client: sync first, then the text parts, then the cmd lines.
    for (const auto& part : stage.text.parts) send_shared_text(server, key, part);
    for (const std::string& line : stage.commands) send_to_session(server, key, line);
  }
}

// A slot's own player comes back at most once per `reconnect_interval`.
bool reconnect_allowed(OnlineServer& server, std::size_t slot) {
  const Instant now = server.env.clock.monotonic();
  // Empty until the slot's first reconnect, so that first reconnect is always allowed.
  auto& last = server.reconnected[slot];
  if (last && now - *last < reconnect_interval) return false;
  // Only an allowed reconnect moves the time, so refused attempts do not push the wait further
  // out.
  last = now;
  return true;
}

void refuse(OnlineServer& server, std::uint64_t key, std::string_view reason) {
  // The reason goes out before the close.
  send_to_session(server, key, "refused " + std::string(reason));
  close_session(server, key);
}

void join_slot(OnlineServer& server, std::uint64_t key, const SlotChoice& choice) {
  const std::size_t slot = choice.slot;
  if (choice.reconnect) {
    // A reconnect takes over the slot: every other session on it is closed and only the new one
    // stays.
    for (std::uint64_t old : filter_sessions(server, slot)) {
      if (old != key) close_session(server, old);
    }
  }
  const SlotEntry& entry = server.slots.slots[slot];
  // A reconnect into a reserved slot keeps its reserved id; any other join gets a new id from the
  // hooks.
  const std::uint64_t id = choice.reconnect && entry.reserved ? entry.reservation : server.env.hooks.new_session_id();
  take_slot(server.slots, slot, id, server.env.clock.monotonic());
  OnlineSession& session = server.sessions.at(key);
  session.state = OnlineSession::State::joined;
  session.slot = slot;
  session.session_id = id;
  // Marks the slot active on the net host.
  activate_slot(server.host, slot);
  // "welcome SLOT ID SLOTS", then the stage record and the looks line, in that order.
  send_to_session(server, key,
                  "welcome " + std::to_string(slot) + " " + std::to_string(id) + " " + std::to_string(net_slots));
  send_stage(server, {key});
  send_to_session(server, key, looks_line(server));
  server.env.hooks.log_info("slot " + std::to_string(slot) + " joined");
}

// ---------------------------------------------------------------------------
// A joined player's lines

void handle_bye(OnlineServer& server, std::uint64_t key, std::size_t slot) {
  // The slot says bye before its session closes.
  say_bye(server.slots, slot);
  send_to_session(server, key, ok_reply("bye"));
  close_session(server, key);
  // Runs at once, so a fighter whose slot now counts as away can leave the stage without waiting
  // for the next pass.
  away_check(server);
}

void handle_look(OnlineServer& server, std::uint64_t key, std::size_t slot, const Words& words) {
  const auto own = words.size() >= 2 ? parse_unsigned(words[1]) : std::nullopt;
  const auto look = words.size() >= 3 ? parse_signed64(words[2]) : std::nullopt;
  // Both the slot and the number must parse, and the slot must be the sender's own. If slot 2
  // sends "look 2 -7", looks[2] becomes -7 and every session gets the new looks line.
  if (!own || *own != slot || !look) return send_to_session(server, key, reply_error("look OWN_SLOT N"));
  server.looks[slot] = *look;
  broadcast_line(server, looks_line(server));
  send_to_session(server, key, ok_reply("look"));
}

bool allowed_online(const OnlineServer& server, std::string_view word) {
  return listed(online_requests, word) || (server.dev && (word == "goto" || word == "debug"));
}

void handle_request_line(OnlineServer& server, std::uint64_t key, std::size_t slot, const Words& words,
                         std::string_view line) {
  // Own-slot requests name their slot in the second word, which must match the sender's slot.
  if (listed(own_slot_requests, words[0])) {
    const auto named = words.size() >= 2 ? parse_unsigned(words[1]) : std::nullopt;
    if (!named || *named != slot) {
      return send_to_session(server, key, reply_error("a player may only act for their own slot"));
    }
    // The tick's datagram counts its commands in one byte.
    if (!command_room(server.host)) return send_to_session(server, key, reply_error(too_many_commands_message));
  }
  // Own-slot and stage requests use the quota; the others are not counted. The quota is taken only
  // after the slot and room checks pass, so a refused request does not use it.
  if ((listed(own_slot_requests, words[0]) || listed(stage_requests, words[0])) && !take_command_quota(server, slot)) {
    return send_to_session(server, key, reply_error(command_quota_message));
  }
  // Runs the request and sends its commands, or the new stage, to every joined session.
  const std::string reply = session_request(server, line);
  send_to_session(server, key, reply);
}

void handle_joined_line(OnlineServer& server, std::uint64_t key, std::size_t slot, const Words& words,
                        std::string_view line) {
  // An empty line gets no reply.
  if (words.empty()) return;
  const std::string_view word = words[0];
  if (word == "bye") return handle_bye(server, key, slot);
  if (word == "ping") return send_to_session(server, key, "pong");
  if (word == "look") return handle_look(server, key, slot, words);
  if (allowed_online(server, word)) return handle_request_line(server, key, slot, words, line);
  send_to_session(server, key, reply_error(std::string(word) + " is not available online"));
}

// ---------------------------------------------------------------------------
// Keeping the clients in step

// A request began a new stage: a new host for the next epoch, and the new
// stage's record to everyone.
void start_new_epoch(OnlineServer& server) {
  // Set first, so later comparisons with the stage counter do not start the epoch again.
  server.stage_seen = server.state.stage_counter;
  const NetHost& old = server.host;
  // The new host begins at the game's current tick, or at 0 when there is no game.
  const std::uint64_t start = server.state.game ? server.state.game->tick : 0;
  // The epoch is kept in 16 bits, so 65535 + 1 becomes 0.
  NetHost host = new_net_host(old.players, start, static_cast<std::uint16_t>(old.epoch + 1));
  // The guessed-input counts and the active slots carry over to the new host.
  host.guessed = old.guessed;
  host.active = old.active;
  server.host = std::move(host);
  // Only joined sessions get the stage; sessions still connecting have no slot yet.
  std::vector<std::uint64_t> joined;
  for (const auto& [key, session] : server.sessions) {
    if (session.state == OnlineSession::State::joined) joined.push_back(key);
  }
  send_stage(server, joined);
}

void broadcast_new_commands(OnlineServer& server, std::size_t from) {
  const std::vector<Command>& commands = server.state.record->commands;
  for (std::size_t i = from; i < commands.size(); ++i) {
    // Ticks commands are not sent as cmd lines.
    if (std::holds_alternative<TicksCommand>(commands[i])) continue;
    (void)note_command(server.host);
    broadcast_line(server, cmd_line(server.host.epoch, server.host.tick + 1, commands[i]));
  }
}

// The text cut into lines at "\n" (a "\r" before it goes too).
void append_lines(std::string_view text, std::vector<std::string>& lines) {
  // The line number the callback gets is not used.
  for_each_line(text, [&](std::uint64_t, std::string_view line) { lines.emplace_back(line); });
}

// Actors of team 0 still on the stage.
std::size_t fighters_on_stage(const World& world) {
  // Player fighters (team 0) whose gone field is 0.
  return static_cast<std::size_t>(std::count_if(world.actors.begin(), world.actors.end(),
                                                [](const Actor& a) { return a.team == 0 && a.gone == 0; }));
}

bool has_fighter(const World& world, std::size_t slot) {
  return std::any_of(world.actors.begin(), world.actors.end(),
                     [slot](const Actor& a) { return a.team == 0 && a.slot == slot && a.gone == 0; });
}

}  // namespace

Result<ConnectWish> read_connect(std::string_view line) {
  WordCursor words(line);
  if (!words.take("connect")) return error(std::string(refused_expected));
  const auto protocol_word = words.next();
  // A protocol number above UINT32_MAX, or one that does not parse, is refused as malformed.
  const auto protocol = protocol_word ? parse_unsigned(*protocol_word, UINT32_MAX) : std::nullopt;
  if (!protocol) return error(std::string(refused_expected));
  // A number that parses but does not match gets a reply naming both protocols.
  if (*protocol != online_protocol) {
    return error("this server speaks protocol " + std::to_string(online_protocol) + ", the client " +
                 std::to_string(*protocol));
  }
  if (words.at_end()) return error(std::string(refused_expected));
  // The hash word must equal hex16 of the game data hash.
  if (!words.take(hex16(game_data().data_hash))) return error(std::string(refused_data));
  ConnectWish wish;
  const auto slot_word = words.next();
  const auto slot = slot_word ? parse_unsigned(*slot_word) : std::nullopt;
  // A slot that does not parse or is out of range leaves wish.slot empty, so the slot choice is
  // left free.
  if (slot && *slot < net_slots) wish.slot = static_cast<std::size_t>(*slot);
  // The offered session id is read only after a valid slot.
  if (wish.slot) {
    if (const auto session_word = words.next()) wish.session = parse_unsigned(*session_word);
  }
  return wish;
}

void handle_session_line(OnlineServer& server, std::uint64_t key, std::string_view line) {
  auto it = server.sessions.find(key);
  if (it == server.sessions.end()) return;
  // A session that has not joined can only send its connect line.
  if (it->second.state == OnlineSession::State::connected) return handle_join_request(server, key, read_connect(line));
  handle_joined_line(server, key, it->second.slot, split_words(line), line);
}

void handle_join_request(OnlineServer& server, std::uint64_t key, const Result<ConnectWish>& wish) {
  auto it = server.sessions.find(key);
  // Requests for gone or already joined sessions are dropped without a reply.
  if (it == server.sessions.end() || it->second.state != OnlineSession::State::connected) return;
  if (!wish) return refuse(server, key, wish.message());
  auto choice = find_free_slot(server.slots, wish->slot, wish->session);
  if (!choice) return refuse(server, key, choice.message());
  // Only reconnects are throttled; a fresh join is not.
  if (choice->reconnect && !reconnect_allowed(server, choice->slot)) return refuse(server, key, refused_too_often);
  join_slot(server, key, *choice);
}

void handle_line_too_long(OnlineServer& server, std::uint64_t key) {
  auto it = server.sessions.find(key);
  if (it == server.sessions.end()) return;
  if (it->second.state == OnlineSession::State::connected) return refuse(server, key, too_long_message);
  send_to_session(server, key, reply_error(too_long_message));
  close_session(server, key);
}

namespace {

// Changes the service state as a request does, then tells the sessions: a
// stage change sends the new stage record, else each party command the
// change recorded goes out as a "cmd" line. The change's own outcome.
template <class Change>
auto change_for_sessions(OnlineServer& server, Change change) {
  ServerState& state = server.state;
  // The command count before the change, so the code can tell which commands the change added.
  const std::size_t noted = state.record ? state.record->commands.size() : 0;
  auto outcome = change(state);
  // A new stage sends the whole record, which already holds the new commands, so they are not also
  // sent as cmd lines.
  if (state.stage_counter != server.stage_seen) {
    start_new_epoch(server);
  } else if (state.record && state.record->commands.size() >= noted) {
    broadcast_new_commands(server, noted);
  }
  return outcome;
}

}  // namespace

std::string session_request(OnlineServer& server, std::string_view line) {
  return change_for_sessions(server, [line](ServerState& state) { return handle_request(state, line); });
}

void follow_stage_change(OnlineServer& server) {
  if (server.state.stage_counter != server.stage_seen) start_new_epoch(server);
}

std::vector<std::string> stage_record_lines(OnlineServer& server) {
  // Without a record, the result is a single error line.
  if (!server.state.record) return {reply_error("this game is not recorded")};
  const StageRecordText stage = stage_record_text(server);
  std::vector<std::string> lines{stage.sync};
  // The same sync, text and cmd order as send_stage, with the text cut into separate lines.
  for (const auto& part : stage.text.parts) append_lines(*part, lines);
  lines.insert(lines.end(), stage.commands.begin(), stage.commands.end());
  return lines;
}

std::string looks_line(const OnlineServer& server) {
  std::string line = "looks";
  // One number per entry of server.looks, each after a space.
  for (std::int64_t look : server.looks) line += " " + std::to_string(look);
  return line;
}

void away_check(OnlineServer& server) {
  const Instant now = server.env.clock.monotonic();
  for (std::size_t s = 0; s < net_slots; ++s) {
    if (!slot_is_away(server.slots, s, now, server.away)) continue;
    const auto& game = server.state.game;
    // Returns rather than continuing: with no game, or a game that is over, no slot is checked.
    if (!game || game->over != GameStatus::playing) return;
    // A slot with no fighter is skipped, and so is any slot when fewer than two player fighters
    // remain, so the check never takes the last one off the stage.
    if (!has_fighter(*game, s) || fighters_on_stage(*game) < 2) continue;
    // A tick already full of commands takes no "leave": the check comes again
    // on the next pass, after the tick.
    if (!command_room(server.host)) return;
    const auto slot = static_cast<std::uint8_t>(s);
    // Goes through change_for_sessions, so the leave reaches every session as a cmd line, or as a
    // new stage.
    const auto left = change_for_sessions(server, [slot](ServerState& state) { return leave_stage(state, slot); });
    // Logged only when the leave succeeded.
    if (left) server.env.hooks.log_info("slot " + std::to_string(s) + " left the stage");
  }
}

}  // namespace velmora
