/*
 * The record's commands go into owned chunks once they settle, and a chunk is sealed for sharing
 * once it reaches output_chunk_bytes. keep_up and text both pass through follow, which starts over
 * when the record is not the one written from. text then writes the commands still unsettled
 * before the coming tick into a copy of the open chunk, so the kept text is left as it was.
 */
#include "server/online/record_text.h"

#include <algorithm>
#include <utility>

#include "core/replay/commands.h"
#include "server/online/output_queue.h"

namespace velmora {

namespace {

std::uint64_t count_lines(const std::string& text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

void add_command_line(std::string& text, const Command& command) {
  text += format_command(command);
  text += '\n';
}

}  // namespace

void RecordText::follow(const ReplayRecord& record, std::uint64_t stage) {
  // The text still belongs to the record when the stage is the same, the record is no shorter, and
  // the command written last is unchanged.
  const bool same = stage == stage_ && record.commands.size() >= written_ &&
                    (written_ == 0 || (last_ && record.commands[written_ - 1] == *last_));
  if (same) return;
  forget(stage);
}

void RecordText::forget(std::uint64_t stage) {
  stage_ = stage;
  written_ = 0;
  last_.reset();
  sealed_.clear();
  open_.clear();
}

void RecordText::write_through(const ReplayRecord& record, std::size_t end) {
  for (; written_ < end; ++written_) {
    add_command_line(open_, record.commands[written_]);
    if (open_.size() >= output_chunk_bytes) {
      sealed_.push_back(std::make_shared<const std::string>(std::move(open_)));
      open_.clear();
    }
  }
  if (written_ > 0) last_ = record.commands[written_ - 1];
}

std::size_t commands_before_coming_tick(const ReplayRecord& record) {
  std::size_t keep = record.commands.size();
  while (keep > 0 && !std::holds_alternative<TicksCommand>(record.commands[keep - 1])) --keep;
  return keep;
}

void RecordText::keep_up(const ReplayRecord& record, std::uint64_t stage) {
  follow(record, stage);
  // The last command may still change (a run of ticks grows).
  const std::size_t keep = commands_before_coming_tick(record);
  // The last command never counts as settled. With five commands and the fourth a ticks command,
  // keep is 4 and settled is min(4, 4) = 4. With the ticks command last, keep is 5 and settled is
  // still 4.
  const std::size_t settled = std::min(keep, record.commands.empty() ? 0 : record.commands.size() - 1);
  if (settled > written_) write_through(record, settled);
}

StageText RecordText::text(const ReplayRecord& record, std::uint64_t stage) {
  keep_up(record, stage);
  const std::size_t keep = commands_before_coming_tick(record);
  if (keep < written_) {  // not the record the text was written from, after all
    forget(stage);
    keep_up(record, stage);
  }
  StageText out;
  auto header = std::make_shared<std::string>(write_replay_head(record));
  // Each command line ends in one newline, so the count is the header's newlines plus keep.
  out.lines = count_lines(*header) + keep;
  out.parts.push_back(std::move(header));
  out.parts.insert(out.parts.end(), sealed_.begin(), sealed_.end());
  auto rest = std::make_shared<std::string>(open_);
  for (std::size_t i = written_; i < keep; ++i) add_command_line(*rest, record.commands[i]);
  out.parts.push_back(std::move(rest));
  return out;
}

}  // namespace velmora
