/*
 * Makes text from outside the process fit to log: it decodes at most a bounded prefix as UTF-8,
 * walks it one character at a time, and escapes C0, DEL and C1 controls into visible sequences.
 * excerpt does the shared work; log_excerpt trims white space before it and quoted_excerpt wraps
 * it in quotes. The lead-byte length rule in utf8_length_at serves both the excerpt walk and
 * has_control_character.
 */
#include "web/peer_text.h"

#include "core/base/text.h"
#include "web/http_wire.h"

namespace velmora {

namespace {

// Lowercase hex digits, indexed by one nibble: 0x1B gives "1" and "b", so ESC is written as
// "\x1b".
constexpr char hex_digits[] = "0123456789abcdef";

// The character length comes from its lead byte, such as 0xE2 giving 3. It is clamped to the bytes
// left, so a character cut at the end never reads past the text.
std::size_t utf8_length_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return length <= text.size() - i ? length : text.size() - i;
}

bool is_c0_or_del(std::string_view character) {
  const auto b = static_cast<unsigned char>(character[0]);
  return character.size() == 1 && (b < 0x20 || b == 0x7F);
}

// U+0080 to U+009F, written C2 80 to C2 9F.
bool is_c1(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) < 0xA0;
}

void append_escaped(std::string& out, std::string_view character) {
  const auto b = static_cast<unsigned char>(character[0]);
  if (is_c0_or_del(character)) {
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex_digits[b >> 4];
      out += hex_digits[b & 15];
    }
  } else if (is_c1(character)) {
    const auto code = static_cast<unsigned char>(character[1]);
    out += "\\u{";
    out += hex_digits[code >> 4];
    out += hex_digits[code & 15];
    out += "}";
  } else {
    out.append(character);
  }
}

// The first 200 characters, escaped; only the part that can be shown is
// decoded, however long the text.
std::string excerpt(std::string_view text, bool mark_cut) {
  // At most 4 bytes per character, so 800 bytes hold 200 characters. The 4 extra bytes let a 201st
  // character show that the text was cut. Nothing past these 804 bytes is decoded.
  constexpr std::size_t most_bytes = 4 * peer_text_characters + 4;
  const std::string whole = utf8_lossy(text.substr(0, most_bytes));
  std::string out;
  std::size_t i = 0;
  for (std::size_t count = 0; i < whole.size() && count < peer_text_characters; ++count) {
    const std::size_t length = utf8_length_at(whole, i);
    append_escaped(out, std::string_view(whole).substr(i, length));
    i += length;
  }
  // With 300 ASCII bytes, i stops at 200 while whole holds 300, so "..." is added. Text longer
  // than 804 bytes is marked as cut even if its decoded prefix was used up.
  if (mark_cut && (i < whole.size() || text.size() > most_bytes)) out += "...";
  return out;
}

}  // namespace

std::string log_excerpt(std::string_view text, bool mark_cut) { return excerpt(trim_white(text), mark_cut); }

std::string quoted_excerpt(std::string_view text) { return "\"" + excerpt(text, true) + "\""; }

std::size_t utf8_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counts every byte that is not a continuation byte (10xxxxxx): C3 A9 ("é") counts as 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_length_at(text, i);
    const std::string_view character = text.substr(i, length);
    if (is_c0_or_del(character) || is_c1(character)) return true;
    i += length;
  }
  return false;
}

}  // namespace velmora
