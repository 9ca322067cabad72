// Text that came from a peer (the Agones sidecar, the error collector, an
// operator's environment), made fit for one log line: never more than a line,
// never a terminal escape, never longer than a reader can take in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Characters of a peer's text kept in a log line.
inline constexpr std::size_t peer_text_characters = 200;

// White space trimmed at both ends, invalid UTF-8 replaced by U+FFFD, control
// characters escaped (\n, \r, \t, \xHH, \u{HH} for C1), cut to its first 200
// characters; "..." follows a text that was cut, unless `mark_cut` is false.
std::string log_excerpt(std::string_view text, bool mark_cut = true);

// The text as log_excerpt gives it but untrimmed, in double quotes: a value
// that was refused, shown as it came.
std::string quoted_excerpt(std::string_view text);

// The number of characters (code points) of a UTF-8 text.
std::size_t utf8_characters(std::string_view text);

// Holds a C0 or C1 control character or DEL.
bool has_control_character(std::string_view text);

}  // namespace velmora
