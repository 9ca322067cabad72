// documentation/protocol.md held to the program: every reply it shows, every
// object it writes out and every key table has the keys of the program's
// replies in their order, so that a key added to a reply without its line
// in the document fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdlib.h>

#include "core/base/clock.h"
#include "core/base/disk.h"
#include "core/base/panic.h"
#include "core/data/game_data.h"
#include "core/world/world.h"
#include "server/service/local_server.h"
#include "server/service/protocol.h"
#include "tests/support/documents.h"
#include "tests/support/http_peers.h"

namespace velmora {
namespace {

using testing::doc_key_differences;

constexpr std::string_view document = "documentation/protocol.md";
constexpr std::string_view online_part = "## Online, through the client";

JsonValue parsed(std::string_view text) {
  JsonCursor cursor{text, 0};
  auto value = json_parse(cursor);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : JsonValue();
}

// A local server with a replay folder of its own; requests go through the
// connection loop as a front end's lines do.
struct Server {
  Server() {
    char name[] = "/tmp/velmora-document-XXXXXX";
    if (::mkdtemp(name) == nullptr) panic("cannot make a temporary folder");
    folder = name;
    state.emplace(new_server_state(folder, disk, clock));
    clock.set_wall_seconds(1'700'000'000);
  }
  ~Server() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // One reply line per request, in order.
  std::vector<std::string> replies(const std::vector<std::string>& requests) {
    std::string input;
    for (const std::string& r : requests) input += r + "\n";
    testing::BytesStream stream(input, input.size() + 1);
    RequestService service(*state);
    (void)serve_connection(stream, service);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = stream.output.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(stream.output.substr(at, end - at));
    }
    EXPECT_EQ(lines.size(), requests.size()) << input;
    return lines;
  }
  JsonValue ask(std::vector<std::string> requests) { return parsed(replies(requests).back()); }

  std::string folder;
  RealDisk disk;
  FakeClock clock;
  std::optional<ServerState> state;
};

// The dark wood with something in every list of the view, and debug on.
JsonValue busy_state(Server& s) {
  (void)s.replies({"new 7 4", "debug on", "goto dark_wood", "drop 0 worn 0"});
  World& world = *s.state->game;
  for (DoorState& d : world.door_states) d.found = 1;
  for (TrapState& t : world.trap_states) t.state = trap_seen;
  world.projectiles.emplace_back().move = move_id(game_data().moves, "knife_throw").value();
  world.projectiles.back().x = Fx::from_int(300);
  Hazard& hazard = world.hazards.emplace_back();
  hazard.x = Fx::from_int(70);
  hazard.ticks = 100;
  return s.ask({"state"});
}

// The value at a path of keys and list indices; a failure when it is missing.
const JsonValue& at_path(const JsonValue& reply, std::initializer_list<std::string_view> path) {
  static const JsonValue none;
  const JsonValue* at = &reply;
  for (std::string_view step : path) {
    const bool index = !step.empty() && step[0] >= '0' && step[0] <= '9';
    const JsonValue::Array* list = at->as_arr();
    at = index ? (list != nullptr && list->size() > std::size_t(step[0] - '0') ? &(*list)[step[0] - '0'] : nullptr)
               : at->get(step);
    if (at == nullptr) {
      ADD_FAILURE() << "the reply has nothing at " << step;
      return none;
    }
  }
  return *at;
}

std::vector<std::string> keys_of(const JsonValue& object) {
  std::vector<std::string> keys;
  if (object.as_obj() != nullptr) {
    for (const auto& entry : *object.as_obj()) keys.push_back(entry.first);
  }
  return keys;
}

TEST(ProtocolDocument, EveryReplyObjectAndTableHasTheProgramsKeysInOrder) {
  const std::string doc = testing::checkout_file(document);

  // The examples: each block run on a fresh server, each reply it shows
  // compared with the program's (the online client's are its own test's).
  const auto blocks = testing::doc_examples(testing::doc_without(doc, online_part));
  EXPECT_GE(blocks.size(), 6u);
  for (const auto& block : blocks) {
    Server s;
    std::vector<std::string> requests;
    for (const auto& exchange : block) requests.push_back(exchange.request);
    const std::vector<std::string> replies = s.replies(requests);
    for (std::size_t i = 0; i < block.size() && i < replies.size(); ++i) {
      if (block[i].reply.empty()) continue;
      EXPECT_EQ(doc_key_differences(block[i].reply, parsed(replies[i])), std::vector<std::string>{})
          << block[i].request;
    }
  }

  // The objects the text writes out, and where the program's are.
  Server busy, crypt, fight, watched;
  const JsonValue busy_reply = busy_state(busy);
  const JsonValue crypt_state = *crypt.ask({"new 7 1", "debug on", "goto barrow_crypt"}).get("state");
  const JsonValue fight_reply = fight.ask({"new 42 1", "run 60 18"});
  const std::string saved = *watched.ask({"new 5 1", "run 10", "save_replay"}).get("path")->as_str();
  const JsonValue watch_reply = watched.ask({"watch " + saved});
  struct Row {
    std::string_view anchor;
    const JsonValue& reply;
    std::initializer_list<std::string_view> path;
  };
  const Row rows[] = {
      {"- `gate`: ", busy_reply, {"state", "gate"}},
      {"- `props`: ", busy_reply, {"state", "props", "0"}},
      {"- `pickups`: ", busy_reply, {"state", "pickups", "0"}},
      {"- `chests`: ", busy_reply, {"state", "chests", "0"}},
      {"- `projectiles`: ", busy_reply, {"state", "projectiles", "0"}},
      {"- `hazards`: ", busy_reply, {"state", "hazards", "0"}},
      {"- `doors`: ", busy_reply, {"state", "doors", "0"}},
      {"- `levers`: ", crypt_state, {"levers", "0"}},
      {"- `barriers`: ", crypt_state, {"barriers", "0"}},
      {"- `traps`: ", busy_reply, {"state", "traps", "0"}},
      {"| `specials` | ", busy_reply, {"state", "actors", "0", "specials", "0"}},
      {"ends with `\"boxes\"`", busy_reply, {"boxes", "0"}},
      {"Each event is ", fight_reply, {"events", "0"}},
      {"the state reply gains", watch_reply, {"watch"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(doc_key_differences(testing::doc_object_after(doc, row.anchor), at_path(row.reply, row.path)),
              std::vector<std::string>{})
        << row.anchor;
  }

  // The key tables.
  EXPECT_EQ(testing::doc_table_keys(doc, "### The world view"), keys_of(at_path(busy_reply, {"state"})));
  EXPECT_EQ(testing::doc_table_keys(doc, "### Actors"), keys_of(at_path(busy_reply, {"state", "actors", "0"})));

  // The kinds of the events table: every word an event is written with (a
  // hit that was parried or blocked is written as such), each in one row.
  std::vector<std::string> written = {"parry", "block"};
  for (std::size_t k = 0; k < event_kind_count; ++k) written.emplace_back(event_word(static_cast<EventKind>(k)));
  std::vector<std::string> listed = testing::doc_table_keys(doc, "### Events");
  std::sort(written.begin(), written.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, written);
}

}  // namespace
}  // namespace velmora
