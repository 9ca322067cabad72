// The record of one stage (the party, seed and stage it started from and
// every command in order), its replay text, the reader of that text with its
// messages, and playback of a record into a world.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/buttons.h"
#include "core/base/result.h"
#include "core/data/value_readers.h"
#include "core/replay/commands.h"
#include "core/world/actor.h"
#include "core/world/world.h"

namespace velmora {

// The format number written in the first line and the only one read.
inline constexpr std::uint32_t replay_format = 1;

// The bounds of one record, kept alike by the recorder and by the reader, so
// that every replay the game service writes reads back. The recorder begins a
// stage anew (its record saved) before its record would pass one of them; the
// reader refuses a text that passes one, naming the bound.
//
// Ticks, summed over the ticks lines: one day of play at 60 ticks a second
// (60 × 60 × 60 × 24), which keeps playback of a joining client within
// seconds and a hostile or broken file from making it run for days.
inline constexpr std::uint64_t max_replay_ticks = 5'184'000;
// Commands of every kind: at 32 bytes each, a record at this bound holds
// 32 MB of commands, and its text fits the byte bound below.
inline constexpr std::uint64_t max_replay_commands = 1'000'000;
// The whole text. Reading a text of this size costs at most about three
// times its size at the peak (the text, the commands and their growth).
inline constexpr std::uint64_t max_replay_file_bytes = 64ull * 1024 * 1024;
// The longest line of a ticks command ("ticks 4294967295 65535 65535 65535
// 65535" and its line end), and of an end line ("end", a tick of 20 digits,
// a hash of 16, blanks and the line end).
inline constexpr std::uint64_t max_ticks_line_bytes = 41;
inline constexpr std::uint64_t max_end_line_bytes = 42;

// The longest party line: "char", the slot, a class name, five raises, xp,
// points spent and silver of up to 11 characters each, three worn names, a
// full bag and a learned special of each of a class's specials, names of at
// most max_name_bytes, each with its separator. The reader refuses a bag or a
// learned list past its bound, so a party read or recorded always fits
// below: the header of four such lines (about 30 KB) leaves a record over
// 99 % of its byte bound.
inline constexpr std::uint64_t max_char_line_bytes =
    8 + (max_name_bytes + 1) + 8 * 12 + (3 + max_bag_items + max_list_names) * (max_name_bytes + 1);
inline constexpr std::uint64_t max_replay_header_bytes = 4 * max_char_line_bytes + 256;
static_assert(max_replay_header_bytes * 100 < max_replay_file_bytes, "a party fits a record with room to spare");

// Where a record was saved: the world's tick and its state hash.
struct ReplayEnd {
  std::uint64_t tick = 0;
  std::uint64_t state_hash = 0;
  bool operator==(const ReplayEnd&) const = default;
};

struct ReplayRecord {
  std::optional<std::uint64_t> data_hash;  // the data the stage was played with
  std::optional<ReplayEnd> end;
  std::vector<CharacterSheet> party;  // at the start of the stage
  std::vector<Command> commands;      // in the order they happened
  std::uint64_t seed = 0;
  std::uint64_t players = 0;
  std::uint64_t stage = 0;  // stage index
  bool operator==(const ReplayRecord&) const = default;
};

// The record of a stage that starts now: the installed data hash, no end, the
// party, no commands, players = party size.
ReplayRecord new_replay_record(std::uint64_t stage, std::uint64_t seed, std::vector<CharacterSheet> party);

// Records one tick: words missing from the list are 0. When the last command
// is a ticks command with the same four words its count grows; otherwise (or
// when that count is full) a new ticks command of count 1 is appended.
void record_tick(ReplayRecord& record, std::span<const Buttons> buttons);

void record_join(ReplayRecord& record, std::uint8_t slot, std::uint8_t class_id);
void record_leave(ReplayRecord& record, std::uint8_t slot);

// The replay text, every line ended by "\n".
std::string write_replay(const ReplayRecord& record);

// Reads a replay text; the answer is the record or one message:
// "not a velmora replay", "replay format {} is not supported (this build
// reads 1)", "line {}: cannot read '{}'" (the line quoted up to 200
// characters), "line {}: more than 5184000 ticks", "line {}: more than
// 1000000 commands", "line {}: a bag of more than 200 items", "line {}: more
// than 16 learned specials", "more than 67108864 bytes" or "replay needs a seed and
// 1 to 4 players". A text that is not UTF-8 is "not a velmora replay".
Result<ReplayRecord> read_replay(std::string_view text);

// The character line after "char": slot, class, five raises, xp, points
// spent, worn, bag, silver and (optionally) the learned specials. None when a
// field is missing, unreadable, names nothing or lies outside its range.
std::optional<CharacterSheet> parse_character_line(std::string_view payload);

// A new game of the record's stage, seed and party with its commands run in
// order; commands refused live are refused again, silently.
World play_back(const ReplayRecord& record);

}  // namespace velmora
