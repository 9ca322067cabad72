/*
 * Reads the checkout's documents for tests. lines_of and heading_level split a text into lines and
 * spot heading lines, which doc_section, doc_without and doc_table_keys use to cut out a part.
 * doc_examples gathers indented example blocks into request and reply pairs, and doc_object_after
 * cuts out a brace-balanced object. doc_key_differences parses a shown object with Reader into a
 * Shown tree, and compare walks that tree beside the program's JsonValue reply, adding one message
 * per difference with a path such as reply.a.b[2]. Missing files, headings and objects are
 * reported as non-fatal gtest failures, so the caller still gets an empty result and goes on.
 */
#include "tests/support/documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velmora::testing {

namespace {

// Views point into the caller's text, so they live only as long as it. Each line loses its one
// '\n', a last line without one is kept, and a trailing newline adds no empty line: "a\nb\n" gives
// a and b, while "\n\nx" gives "", "" and x.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Counts the leading '#' and accepts them only when a space follows: "## Name" gives 2, while
// "##Name", "##" and lines without a leading '#' give 0.
std::size_t heading_level(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  return n > 0 && n < line.size() && line[n] == ' ' ? n : 0;
}

// An object or list as a document writes it, read leniently: keys with or
// without values, `...` for what is left out, values as any words.
struct Shown {
  // other covers strings, bare words and the placeholders a list keeps for `...`; their text is
  // never kept.
  enum class Kind { object, list, other } kind = Kind::other;
  std::vector<std::string> keys;  // an object's, each with its value
  // Parallel to keys: values[i] is what followed keys[i]'s colon, or a default of kind other when
  // no colon followed.
  std::vector<Shown> values;
  // A list's entries in order; each `...` stays as an entry of kind other with cut set, keeping
  // its position.
  std::vector<Shown> entries;
  bool cut = false;  // an object with keys left out; in a list, entries left out
};

// A cursor that never fails: text it does not expect is skipped as a word, and an object or list
// that runs off the end is closed where the text ends.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Only objects and lists yield structure; strings and words are read past and come back as kind
  // other.
  Shown value() {
    skip_white();
    if (peek('{')) return object();
    if (peek('[')) return list();
    if (peek('"')) {
      (void)string();
    } else {
      word();
    }
    return Shown{};
  }

 private:
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  // White space is skipped first, so the cursor moves past blanks even when c is not there.
  bool take(char c) {
    skip_white();
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  // Only spaces, newlines and carriage returns count as white; a tab is read as part of a word.
  void skip_white() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  // The rest of the word is consumed too, so `...more` also counts as a cut mark.
  bool cut_mark() {
    skip_white();
    if (text_.substr(at_, 3) != "...") return false;
    word();
    return true;
  }
  // A bare word: up to the next comma or closing bracket.
  void word() {
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']') ++at_;
  }
  // Called with the cursor on the opening quote. A backslash makes the next character literal, so
  // \" stays inside, but escapes are not translated: \n gives the letter n.
  std::string string() {
    std::string out;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') ++at_;
      if (at_ < text_.size()) out += text_[at_++];
    }
    ++at_;
    return out;
  }
  // Called on '{'. Each member is a cut mark, a quoted key with an optional ': value', or anything
  // else, which is read past to the next comma or brace and also marks the object cut. So
  // {"a","b"} gives keys a and b, while {a: 1} gives no keys and cut set.
  Shown object() {
    Shown o;
    o.kind = Shown::Kind::object;
    ++at_;
    while (at_ < text_.size() && !take('}')) {
      if (cut_mark()) {
        o.cut = true;
      } else {
        skip_white();
        if (!peek('"')) {
          word();  // not a key: read past it
          o.cut = true;
        } else {
          o.keys.push_back(string());
          o.values.push_back(take(':') ? value() : Shown{});
        }
      }
      (void)take(',');
    }
    return o;
  }
  // Called on '['. A `...` becomes a cut placeholder entry, so compare can tell where entries were
  // left out.
  Shown list() {
    Shown l;
    l.kind = Shown::Kind::list;
    ++at_;
    while (at_ < text_.size() && !take(']')) {
      if (cut_mark()) {
        l.entries.emplace_back().cut = true;
      } else {
        l.entries.push_back(value());
      }
      (void)take(',');
    }
    return l;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Shows keys as {a,b} in messages; no keys give {}.
std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
  return "{" + out + "}";
}

// Appends to out, so one walk reports every difference; where is the path so far. Shown values of
// kind other match anything and add nothing.
void compare(const Shown& shown, const JsonValue& reply, const std::string& where, std::vector<std::string>& out) {
  if (shown.kind == Shown::Kind::object) {
    if (reply.as_obj() == nullptr) return out.push_back(where + ": the reply has no object here");
    const std::vector<std::string>& doc_keys = shown.keys;
    std::vector<std::string> keys;
    for (const auto& member : *reply.as_obj()) keys.push_back(member.first);
    // Without a cut the keys must agree exactly, order included.
    bool agree = doc_keys == keys;
    if (shown.cut) {  // the shown keys, in the reply's order
      agree = true;
      // Each shown key is searched for after the previous match, so shown {"b","a",...} against
      // reply keys a, b fails although both are present.
      auto next = keys.begin();
      for (const std::string& k : doc_keys) {
        next = std::find(next, keys.end(), k);
        if (next == keys.end()) {
          agree = false;
          break;
        }
        ++next;
      }
    }
    if (!agree) out.push_back(where + ": shown " + joined(doc_keys) + ", the reply has " + joined(keys));
    // Values are compared for every shown key the reply has, even when the key lists disagree; a
    // missing key was already reported above.
    for (std::size_t i = 0; i < shown.keys.size(); ++i) {
      const JsonValue* inner = reply.get(shown.keys[i]);
      if (inner != nullptr) compare(shown.values[i], *inner, where + "." + shown.keys[i], out);
    }
  } else if (shown.kind == Shown::Kind::list) {
    if (reply.as_arr() == nullptr) return out.push_back(where + ": the reply has no list here");
    // Entries match the reply's one by one; after entries left out, the
    // next entry of the reply that agrees.
    const auto& entries = *reply.as_arr();
    // The reply index the next shown entry is expected at.
    std::size_t next = 0;
    bool skipped = false;
    for (const Shown& entry : shown.entries) {
      // Once any `...` has been seen, each later entry searches forward instead of matching by
      // position.
      skipped = skipped || entry.cut;
      // A shown scalar uses up one reply position without being compared; a cut placeholder uses
      // up none.
      if (entry.kind == Shown::Kind::other) {
        if (!entry.cut) ++next;
        continue;
      }
      std::size_t at = next;
      // Tries compare into a scratch vector so failed tries add no messages; only a full match
      // stops the search. Shown [..., {"x"}] against reply [{"y"},{"x"}] fails at 0, matches at 1
      // and is compared as [1].
      while (skipped && at < entries.size()) {
        std::vector<std::string> differences;
        compare(entry, entries[at], where, differences);
        if (differences.empty()) break;
        ++at;
      }
      // When nothing ahead agrees, the entry is compared at position next so its differences are
      // still reported.
      if (at >= entries.size()) at = next;
      if (at >= entries.size()) {
        out.push_back(where + ": the reply has no entry " + std::to_string(at));
        continue;
      }
      compare(entry, entries[at], where + "[" + std::to_string(at) + "]", out);
      next = at + 1;
    }
  }
}

}  // namespace

// Opens the path under VELMORA_SOURCE_DIR in binary mode, so line endings come back as written;
// when it cannot be opened the test is marked failed and the text read is empty.
std::string checkout_file(std::string_view path) {
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + std::string(path), std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The heading must equal a whole line. The section runs up to, not including, the next heading of
// the same or a smaller level, so under "## A" a "### B" stays inside while "## D" or "# C" ends
// it; a heading argument that is not a heading has level 0 and runs to the end.
std::string_view doc_section(std::string_view doc, std::string_view heading) {
  const std::size_t level = heading_level(heading);
  std::size_t start = std::string_view::npos, at = 0;
  for (std::string_view line : lines_of(doc)) {
    if (start == std::string_view::npos) {
      if (line == heading) start = at;
    } else if (const std::size_t l = heading_level(line); l > 0 && l <= level) {
      return doc.substr(start, at - start);
    }
    // lines_of drops exactly one '\n' per line, so at stays the offset of the next line in doc.
    at += line.size() + 1;
  }
  EXPECT_NE(start, std::string_view::npos) << "no heading " << heading;
  // With no later heading to close it, the section runs to the end of the document.
  return start == std::string_view::npos ? std::string_view() : doc.substr(start);
}

// doc_section returns a view into doc itself, so the pointer difference is the section's offset; a
// missing heading leaves doc whole.
std::string doc_without(std::string_view doc, std::string_view heading) {
  const std::string_view part = doc_section(doc, heading);
  if (part.empty()) return std::string(doc);
  const auto start = static_cast<std::size_t>(part.data() - doc.data());
  return std::string(doc.substr(0, start)) + std::string(doc.substr(start + part.size()));
}

// A block is a run of lines indented by at least 4 spaces, its first line fixing the indent; blank
// lines are skipped and do not end it. Within it, a '{' line is the reply to the request before
// it, deeper-indented lines after a reply continue it, and "    GET /x", "    {\"a\":1,", "
// \"b\":2}" give one exchange whose reply spans two lines.
std::vector<std::vector<Exchange>> doc_examples(std::string_view text) {
  std::vector<std::vector<Exchange>> blocks;
  std::vector<Exchange> block;
  bool in_reply = false;
  const auto close_block = [&] {
    // Only blocks with at least one reply are kept.
    if (std::any_of(block.begin(), block.end(), [](const Exchange& e) { return !e.reply.empty(); })) {
      blocks.push_back(block);
    }
    block.clear();
    in_reply = false;
  };
  std::size_t indent = 0;  // the block's, from its first line
  for (std::string_view line : lines_of(text)) {
    const std::size_t own = std::min(line.find_first_not_of(' '), line.size());
    if (own == line.size()) continue;
    // A line below 4 spaces or shallower than the block ends the block and is itself dropped,
    // starting no new one.
    if (own < 4 || (indent > 0 && own < indent)) {
      close_block();
      indent = 0;
      continue;
    }
    if (indent == 0) indent = own;
    const std::string_view body = line.substr(indent);
    // A '{' line with no request before it is taken as a request by the last branch.
    if (body.starts_with('{') && !block.empty()) {
      block.back().reply = std::string(body);
      in_reply = true;
    } else if (in_reply && body.starts_with(' ')) {
      block.back().reply += "\n" + std::string(body);
    } else if (!body.starts_with('$')) {
      block.push_back(Exchange{std::string(body), ""});
      in_reply = false;
    }
  }
  close_block();
  return blocks;
}

// Finds the first occurrence of anchor and the first '{' after it, then counts every '{' and '}'
// up to the matching close.
std::string doc_object_after(std::string_view text, std::string_view anchor) {
  const std::size_t found = text.find(anchor);
  const std::size_t start = found == std::string_view::npos ? found : text.find('{', found + anchor.size());
  EXPECT_NE(start, std::string_view::npos) << "no object after " << anchor;
  if (start == std::string_view::npos) return "";
  int depth = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    // For x {"a":{"b":1}} y the depth goes 1, 2, 1, 0 and the text from the first '{' to the last
    // '}' is returned.
    if (text[i] == '}' && --depth == 0) return std::string(text.substr(start, i + 1 - start));
  }
  ADD_FAILURE() << "the object after " << anchor << " does not end";
  return "";
}

// The table is the first run of '|' lines in the section: lines before it are skipped and the
// first other line after it stops the reading. Only each row's first cell is read, and every
// backticked name in it is taken, header rows included; a row without a second '|' is read to its
// end.
std::vector<std::string> doc_table_keys(std::string_view text, std::string_view heading) {
  std::vector<std::string> keys;
  bool table = false;
  for (std::string_view line : lines_of(doc_section(text, heading))) {
    if (!line.starts_with('|')) {
      if (table) break;
      continue;
    }
    table = true;
    std::string_view cell = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`')) {
      const std::size_t close = cell.find('`', open + 1);
      // An unpaired backtick ends the reading of that cell.
      if (close == std::string_view::npos) break;
      keys.emplace_back(cell.substr(open + 1, close - open - 1));
      cell.remove_prefix(close + 1);
    }
  }
  return keys;
}

// Only the first value of shown is read; messages start their paths at reply.
std::vector<std::string> doc_key_differences(std::string_view shown, const JsonValue& reply) {
  std::vector<std::string> out;
  compare(Reader(shown).value(), reply, "reply", out);
  return out;
}

}  // namespace velmora::testing
