/*
 * Turns a ReplayRecord into line-based text and reads that text back into a record. Writing emits
 * the header line, the seed, players and stage lines, one char line per party member, an optional
 * data line, one line per command and an optional end line. Reading checks the size and UTF-8
 * first, then walks the non-blank trimmed lines with LineCursor and checks the header. Each later
 * line is split into at most 16 words and handed to ReplayReader, which picks a parser by the
 * first word and stops at the first fault. finish then supplies a default party and checks the
 * seed and player count. play_back runs a record's commands on a new game.
 */
#include "core/replay/replay.h"

#include <algorithm>
#include <limits>

#include "core/base/text.h"
#include "core/data/game_data.h"

namespace velmora {

namespace {

constexpr std::string_view magic_word = "velmora-replay";
constexpr std::string_view empty_mark = "-";

// ---- writing ----

template <class List, class NameOf>
std::string name_list(const List& ids, NameOf name_of) {
  // An empty list is written as "-", not as an empty field, because reading splits on white space
  // and an empty field would vanish, shifting every later field.
  if (ids.empty()) return std::string(empty_mark);
  std::string out;
  for (auto id : ids) {
    if (!out.empty()) out += ',';
    out += name_of(id);
  }
  return out;
}

std::string worn_list(const Worn& worn) {
  std::string out;
  for (std::size_t place = 0; place < worn.size(); ++place) {
    if (place > 0) out += ',';
    // Each place is written as its item name or "-", so the field always has worn.size() parts;
    // with nothing worn and three places it reads "-,-,-".
    out += worn[place] ? item_def(*worn[place]).name : std::string(empty_mark);
  }
  return out;
}

// Slot, class, five raises, xp, points spent, worn, bag, silver, learned.
std::string character_line(const CharacterSheet& sheet, std::uint8_t slot) {
  // The field order must match read_character's indices once "char" is dropped: slot 0, class 1,
  // raises 2 to 6, xp 7, points 8, worn 9, bag 10, silver 11, learned 12.
  std::string out = "char " + std::to_string(slot) + ' ' + kind_by_id(sheet.class_id).name;
  for (std::int32_t raise : sheet.raises) out += ' ' + std::to_string(raise);
  out += ' ' + std::to_string(sheet.xp);
  out += ' ' + std::to_string(sheet.points_spent);
  out += ' ' + worn_list(sheet.worn);
  out += ' ' + name_list(sheet.bag, [](std::uint16_t item) { return item_def(item).name; });
  out += ' ' + std::to_string(sheet.silver);
  out += ' ' + name_list(sheet.arts, [](std::uint8_t move) { return move_def(move).name; });
  return out;
}

void add_line(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

// ---- reading: numbers and names ----

// Hexadecimal digits of either case, no sign, within 64 bits.
std::optional<std::uint64_t> parse_hex64(std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    // The test is on the value, not on the digit count. Leading zeros past sixteen digits still
    // read, but any digit that would push a set bit out of the top is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// A signed 32-bit decimal within [low, high].
std::optional<std::int32_t> whole_in(std::string_view word, std::int32_t low, std::int32_t high) {
  const auto value = parse_whole(word);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// Calls add(part) for every ","-separated part of a field; stops at the first
// part add refuses.
template <class Add>
bool for_each_part(std::string_view field, Add add) {
  // An empty field gives one empty part, and "a,,b" or a trailing comma give empty parts too, so
  // add sees every position between commas.
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = field.find(',', start);
    const std::string_view part = field.substr(start, comma == std::string_view::npos ? field.npos : comma - start);
    if (!add(part)) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Field 9: weapon, head, body; "-" or missing leaves a place empty, parts
// after the third are ignored.
bool read_worn(std::string_view field, Worn& worn) {
  std::size_t place = 0;
  return for_each_part(field, [&](std::string_view part) {
    // Parts past the last worn place are accepted without a lookup, so any text there reads.
    if (place >= worn.size()) return true;
    const std::size_t here = place++;
    if (part == empty_mark) return true;
    const auto item = item_id(game_data().items, part);
    if (!item) return false;
    worn[here] = item;
    return true;
  });
}

// Why a character line did not read: a field, or a list past its bound.
enum class SheetFault { none, unreadable, bag_too_long, arts_too_long };

// "-" for an empty list, else names each resolved by find; more than `most`
// names stop the reading at once with `too_long`.
template <class List, class Find>
SheetFault read_name_list(std::string_view field, List& list, Find find, std::size_t most, SheetFault too_long) {
  if (field == empty_mark) return SheetFault::none;
  SheetFault fault = SheetFault::none;
  // The fault is set before add answers, and a name that finds nothing counts as unreadable even
  // past the bound. With `most` at 200, the 201st known name gives too_long, and exactly 200 names
  // read.
  for_each_part(field, [&](std::string_view part) {
    const auto id = find(part);
    if (!id) fault = SheetFault::unreadable;
    if (id && list.size() >= most) fault = too_long;
    if (fault != SheetFault::none) return false;
    list.push_back(*id);
    return true;
  });
  return fault;
}

// Fields 2 to 8 and 11: raises within their highest level, xp, points spent
// and silver not negative.
bool read_sheet_numbers(std::span<const std::string_view> fields, CharacterSheet& sheet) {
  // The upper bound is the int32 maximum, so any non-negative value that parse_whole yields is
  // accepted.
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < attribute_count; ++i) {
    // Each raise is bounded by its own attribute's highest level.
    const auto raise = whole_in(fields[2 + i], 0, attribute_max_raise(static_cast<Attribute>(i)));
    if (!raise) return false;
    sheet.raises[i] = *raise;
  }
  const auto xp = whole_in(fields[7], 0, most);
  const auto points = whole_in(fields[8], 0, most);
  const auto silver = whole_in(fields[11], 0, most);
  if (!xp || !points || !silver) return false;
  sheet.xp = *xp;
  sheet.points_spent = *points;
  sheet.silver = *silver;
  return true;
}

// The bag holds at most what a bag can (max_bag_items), the learned list one
// entry per special of a class.
SheetFault read_sheet_lists(std::span<const std::string_view> fields, CharacterSheet& sheet) {
  const auto& data = game_data();
  if (!read_worn(fields[9], sheet.worn)) return SheetFault::unreadable;
  const auto item = [&](std::string_view n) { return item_id(data.items, n); };
  const SheetFault bag = read_name_list(fields[10], sheet.bag, item, max_bag_items, SheetFault::bag_too_long);
  // Twelve fields mean the learned list is absent, so reading stops after the bag and the arts
  // list is left as it was.
  if (bag != SheetFault::none || fields.size() < 13) return bag;
  const auto move = [&](std::string_view n) { return move_id(data.moves, n); };
  return read_name_list(fields[12], sheet.arts, move, max_list_names, SheetFault::arts_too_long);
}

struct SheetRead {
  std::optional<CharacterSheet> sheet;
  SheetFault fault = SheetFault::unreadable;
};

SheetRead read_character(std::span<const std::string_view> fields) {
  // Twelve or thirteen fields, because the learned list is optional. With "char" that makes 13 or
  // 14 words, within the 16 words a line is split into.
  if (fields.size() != 12 && fields.size() != 13) return {};
  // Here the slot only has to fit a byte. read_char refuses slots of 4 and above, while
  // parse_character_line takes any byte.
  const auto slot = parse_unsigned(fields[0], std::numeric_limits<std::uint8_t>::max());
  const auto class_id = class_by_name(fields[1]);
  if (!slot || !class_id) return {};
  CharacterSheet sheet;
  sheet.slot = static_cast<std::uint8_t>(*slot);
  sheet.class_id = *class_id;
  if (!read_sheet_numbers(fields, sheet)) return {};
  // Only the two list bounds come back as their own fault, with no sheet, so the caller can name
  // the bound. Every other failure keeps the default fault, unreadable.
  if (const SheetFault fault = read_sheet_lists(fields, sheet); fault != SheetFault::none) return {std::nullopt, fault};
  return {std::move(sheet), SheetFault::none};
}

// ---- reading: lines ----

// The longest line a replay holds is a char line of 14 words. A line is split
// no further than a couple of words past that: what follows could only make
// it unreadable or be ignored, and a line of any length then costs little.
constexpr std::size_t max_line_words = 16;

// The most names a "classes" line may give: one per party slot.
constexpr std::size_t max_classes = 4;

// The first `limit` words of a line.
std::vector<std::string_view> leading_words(std::string_view s, std::size_t limit) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Scanning stops once `limit` words are taken, so the rest of a long line is never walked. A
  // char line of 20 words becomes 16 words, that is 15 fields, which read_character refuses.
  while (i < s.size() && words.size() < limit) {
    if (const std::size_t n = white_space_at(s, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && white_space_at(s, i) == 0) ++i;
    words.push_back(s.substr(start, i - start));
  }
  return words;
}

struct Line {
  std::uint64_t number = 0;
  std::string_view text;  // trimmed
};

// The non-blank lines of a text, each numbered by its place among all lines.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  std::optional<Line> next() {
    // number_ counts blank lines too, so a message's line number matches the line's place in the
    // text. A final "\n" moves pos_ to the end, so it adds no extra line.
    while (pos_ < text_.size()) {
      const std::size_t end = text_.find('\n', pos_);
      const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
      const std::string_view raw = text_.substr(pos_, stop - pos_);
      pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      ++number_;
      // Trimming also takes the "\r" of a "\r\n" line end.
      const std::string_view trimmed = trim_white(raw);
      if (!trimmed.empty()) return Line{number_, trimmed};
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t number_ = 0;
};

// A bad line is quoted up to this many characters, so that a line of
// megabytes makes a short message.
constexpr std::size_t quoted_characters = 200;

// The first `most` characters of a UTF-8 text, "..." after them when cut.
std::string quoted(std::string_view text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes are not counted, and the cut falls on the lead byte of character most +
    // 1, so a multi-byte character is never split. A text of exactly `most` characters comes back
    // whole, without "...".
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (characters == most) return std::string(text.substr(0, i)) + "...";
    ++characters;
  }
  return std::string(text);
}

std::string line_label(const Line& line) { return "line " + std::to_string(line.number) + ": "; }

Error line_error(const Line& line) {
  return error(line_label(line) + "cannot read '" + quoted(line.text, quoted_characters) + "'");
}

enum class LineFault { none, unreadable, too_many_ticks, too_many_commands, bag_too_long, arts_too_long };

Error fault_error(const Line& line, LineFault fault) {
  if (fault == LineFault::bag_too_long) {
    return error(line_label(line) + "a bag of more than " + std::to_string(max_bag_items) + " items");
  }
  if (fault == LineFault::arts_too_long) {
    return error(line_label(line) + "more than " + std::to_string(max_list_names) + " learned specials");
  }
  if (fault == LineFault::too_many_ticks) {
    return error(line_label(line) + "more than " + std::to_string(max_replay_ticks) + " ticks");
  }
  if (fault == LineFault::too_many_commands) {
    return error(line_label(line) + "more than " + std::to_string(max_replay_commands) + " commands");
  }
  return line_error(line);
}

Error not_a_replay() { return error("not a velmora replay"); }

class ReplayReader {
 public:
  // What keeps the line from being read, if anything.
  LineFault read(std::span<const std::string_view> words) {
    const std::string_view word = words[0];
    bool read = false;
    // A repeated seed, players, stage, data or end line simply overwrites the earlier value, so
    // the last one wins.
    if (word == "seed") {
      read = read_number(words, record_.seed, seed_seen_);
    } else if (word == "players") {
      read = read_number(words, record_.players, players_seen_);
    } else if (word == "stage") {
      read = read_stage(words);
    } else if (word == "data") {
      read = read_data(words);
    } else if (word == "end") {
      read = read_end(words);
    } else if (word == "char") {
      return read_char(words);
    } else if (word == "classes") {
      read = read_classes(words);
    } else {
      // Any other first word is taken as a command line.
      return read_command(words);
    }
    return read ? LineFault::none : LineFault::unreadable;
  }

  Result<ReplayRecord> finish() {
    if (record_.party.empty()) {
      // With no char or classes line, the party becomes copies of a default-class character, as
      // many as players clamped to 1 to 4. A valid player count then always matches the party
      // size.
      const std::uint64_t copies = std::clamp<std::uint64_t>(record_.players, 1, 4);
      record_.party.assign(copies, new_character(default_class()));
    }
    const bool players_ok = record_.players >= 1 && record_.players <= 4;
    // Three char lines with players 2 fail here, as does players 0 or 5 even after the party was
    // filled.
    if (!seed_seen_ || !players_seen_ || !players_ok || record_.party.size() != record_.players) {
      return error("replay needs a seed and 1 to 4 players");
    }
    return std::move(record_);
  }

 private:
  static bool read_number(std::span<const std::string_view> words, std::uint64_t& into, bool& seen) {
    if (words.size() < 2) return false;
    const auto value = parse_unsigned(words[1]);
    if (!value) return false;
    into = *value;
    seen = true;
    return true;
  }

  bool read_stage(std::span<const std::string_view> words) {
    if (words.size() < 2) return false;
    const auto index = stage_index(game_data().stages, words[1]);
    if (!index) return false;
    record_.stage = *index;
    return true;
  }

  bool read_data(std::span<const std::string_view> words) {
    if (words.size() < 2) return false;
    const auto hash = parse_hex64(words[1]);
    if (!hash) return false;
    record_.data_hash = hash;
    return true;
  }

  bool read_end(std::span<const std::string_view> words) {
    if (words.size() < 3) return false;
    const auto hash = parse_hex64(words[2]);
    const auto tick = parse_unsigned(words[1]);
    if (!hash || !tick) return false;
    record_.end = ReplayEnd{*tick, *hash};
    return true;
  }

  LineFault read_char(std::span<const std::string_view> words) {
    SheetRead read = read_character(words.subspan(1));
    if (read.fault == SheetFault::bag_too_long) return LineFault::bag_too_long;
    if (read.fault == SheetFault::arts_too_long) return LineFault::arts_too_long;
    const auto& sheet = read.sheet;
    if (!sheet || sheet->slot >= 4) return LineFault::unreadable;
    // Char lines must come in strictly rising slot order, so slot 1 followed by slot 1 or slot 0
    // is refused. Char lines append to the party, while a classes line replaces the whole party.
    if (last_char_slot_ && sheet->slot <= *last_char_slot_) return LineFault::unreadable;
    last_char_slot_ = sheet->slot;
    record_.party.push_back(std::move(*read.sheet));
    return LineFault::none;
  }

  bool read_classes(std::span<const std::string_view> words) {
    // A bare "classes" line gives an empty party, which finish then fills with defaults.
    if (words.size() - 1 > max_classes) return false;
    std::vector<CharacterSheet> party;
    for (std::string_view name : words.subspan(1)) {
      const auto class_id = class_by_name(name);
      if (!class_id) return false;
      party.push_back(new_character(*class_id));
    }
    record_.party = std::move(party);
    return true;
  }

  LineFault read_command(std::span<const std::string_view> words) {
    auto command = parse_command(words);
    if (!command) return LineFault::unreadable;
    if (const auto* ticks = std::get_if<TicksCommand>(&*command)) {
      total_ticks_ += ticks->count;  // at most the cap plus 2^32: no wrap
      if (total_ticks_ > max_replay_ticks) return LineFault::too_many_ticks;
    }
    // The tick bound is checked before the command bound, so a ticks line that passes both reports
    // too_many_ticks.
    if (record_.commands.size() >= max_replay_commands) return LineFault::too_many_commands;
    record_.commands.push_back(*command);
    return LineFault::none;
  }

  ReplayRecord record_;
  bool seed_seen_ = false;
  bool players_seen_ = false;
  std::optional<std::uint8_t> last_char_slot_;
  std::uint64_t total_ticks_ = 0;
};

// The first non-blank line: exactly the magic word and format 1.
std::optional<Error> check_header(const std::optional<Line>& line) {
  if (!line) return not_a_replay();
  // Up to three words are taken, so a trailing third word shows up in the count and fails the
  // header.
  const auto words = leading_words(line->text, 3);
  if (words.size() != 2 || words[0] != magic_word) return not_a_replay();
  // The version is compared as text, so "01" is refused even though its number is 1.
  if (words[1] != std::to_string(replay_format)) {
    return error("replay format " + std::string(words[1]) + " is not supported (this build reads " +
                 std::to_string(replay_format) + ")");
  }
  return std::nullopt;
}

}  // namespace

ReplayRecord new_replay_record(std::uint64_t stage, std::uint64_t seed, std::vector<CharacterSheet> party) {
  ReplayRecord record;
  record.data_hash = game_data().data_hash;
  record.players = party.size();
  record.party = std::move(party);
  record.seed = seed;
  record.stage = stage;
  return record;
}

void record_tick(ReplayRecord& record, std::span<const Buttons> buttons) {
  // Words missing from the list stay 0, and words past the fourth are dropped.
  std::array<Buttons, 4> words{};
  std::copy_n(buttons.begin(), std::min<std::size_t>(buttons.size(), words.size()), words.begin());
  if (!record.commands.empty()) {
    auto* last = std::get_if<TicksCommand>(&record.commands.back());
    // Three identical ticks in a row become one TicksCommand of count 3, while a join between them
    // starts a new one. A count at the uint32 maximum also starts a new command instead of
    // wrapping.
    if (last != nullptr && last->buttons == words && last->count < std::numeric_limits<std::uint32_t>::max()) {
      ++last->count;
      return;
    }
  }
  record.commands.push_back(TicksCommand{words, 1});
}

void record_join(ReplayRecord& record, std::uint8_t slot, std::uint8_t class_id) {
  record.commands.push_back(JoinCommand{slot, class_id});
}

void record_leave(ReplayRecord& record, std::uint8_t slot) { record.commands.push_back(LeaveCommand{slot}); }

std::string write_replay(const ReplayRecord& record) {
  const auto& stages = game_data().stages;
  VELMORA_CHECK(!stages.empty(), "validated: a stage");
  std::string out;
  add_line(out, std::string(magic_word) + ' ' + std::to_string(replay_format));
  add_line(out, "seed " + std::to_string(record.seed));
  add_line(out, "players " + std::to_string(record.players));
  // A stage index past the end is written as the last stage's name, so the text always names a
  // stage, and reading it back gives that stage's index.
  add_line(out, "stage " + stages[std::min<std::uint64_t>(record.stage, stages.size() - 1)].name);
  // The slot written on each char line comes from party_slots, not from the sheet's own slot
  // field.
  const std::vector<std::uint8_t> slots = party_slots(record.party, record.party.size());
  for (std::size_t i = 0; i < record.party.size(); ++i) add_line(out, character_line(record.party[i], slots[i]));
  if (record.data_hash) add_line(out, "data " + hex16(*record.data_hash));
  for (const Command& command : record.commands) add_line(out, format_command(command));
  if (record.end) add_line(out, "end " + std::to_string(record.end->tick) + ' ' + hex16(record.end->state_hash));
  return out;
}

Result<ReplayRecord> read_replay(std::string_view text) {
  // The size is checked before the UTF-8 scan, so an oversized text is refused without being
  // walked.
  if (text.size() > max_replay_file_bytes) {
    return error("more than " + std::to_string(max_replay_file_bytes) + " bytes");
  }
  if (!valid_utf8(text)) return not_a_replay();
  LineCursor lines(text);
  // The header is the first non-blank line, so blank lines before it are skipped.
  if (auto fault = check_header(lines.next())) return std::move(*fault);
  ReplayReader reader;
  while (const auto line = lines.next()) {
    const auto words = leading_words(line->text, max_line_words);
    // The first line that does not read ends the reading with that line's message.
    if (const LineFault fault = reader.read(words); fault != LineFault::none) return fault_error(*line, fault);
  }
  return reader.finish();
}

std::optional<CharacterSheet> parse_character_line(std::string_view payload) {
  // All words are split here with no limit, so only a line of exactly 12 or 13 fields yields a
  // sheet.
  const auto fields = split_words(payload);
  return read_character(fields).sheet;
}

World play_back(const ReplayRecord& record) {
  World world = new_game(record.stage, record.seed, record.party);
  // What run_command reports is not checked; every command is run in order whatever the outcome.
  for (const Command& command : record.commands) run_command(world, command);
  return world;
}

}  // namespace velmora
