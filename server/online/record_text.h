// The replay text of the stage in play, kept as its record grows. A record
// only grows at its end, and every command but the last never changes again,
// so each command is written into the text once; a join is then handed the
// text as it stands (shared, not copied) with the few lines written since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/replay/replay.h"

namespace velmora {

// The stage record as a joiner is sent it: the header and the command lines
// of the running stage (no end), in parts to queue one after the other, and
// how many lines they hold.
struct StageText {
  std::vector<std::shared_ptr<const std::string>> parts;
  std::uint64_t lines = 0;
};

// The commands of the record up to its last ticks command: those after it
// take effect at the coming tick and are no part of the text a joiner gets.
std::size_t commands_before_coming_tick(const ReplayRecord& record);

class RecordText {
 public:
  // The replay text of `record` without its end and holding the commands
  // before the coming tick: what `write_replay` writes of such a copy.
  // `stage` tells one stage's record from the next.
  StageText text(const ReplayRecord& record, std::uint64_t stage);
  // Writes the commands that will not change again into the text, so that a
  // join never has a long stretch of them left to write.
  void keep_up(const ReplayRecord& record, std::uint64_t stage);

 private:
  // Forgets the text when the record is not the one it was written from.
  void follow(const ReplayRecord& record, std::uint64_t stage);
  void forget(std::uint64_t stage);
  void write_through(const ReplayRecord& record, std::size_t end);

  std::uint64_t stage_ = 0;
  std::size_t written_ = 0;       // the commands written into the text
  std::optional<Command> last_;   // the last of them
  std::vector<std::shared_ptr<const std::string>> sealed_;  // full chunks
  std::string open_;              // the chunk being filled
};

}  // namespace velmora
