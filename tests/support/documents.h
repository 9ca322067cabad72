// Reading the checkout's documents so that tests hold them to the program:
// the examples of a document (request lines and the replies shown after
// them), objects written in its text, and the keys of its tables, compared
// key by key with the replies the program gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/json_parser.h"

namespace velmora::testing {

// A file of the checkout by its path from the top; a test fails without it.
std::string checkout_file(std::string_view path);

// The part of a document from a heading line ("## Name") to the next heading
// of the same or a higher level; empty (and a failure) when it is missing.
std::string_view doc_section(std::string_view doc, std::string_view heading);

// The document without that part.
std::string doc_without(std::string_view doc, std::string_view heading);

// One request of an example and the reply shown after it ("" when none).
struct Exchange {
  std::string request;
  std::string reply;
};

// The examples of a text, one per block indented by 4 or more spaces (a
// block in a list item by more): its lines that begin with `{` (with their
// further indented continuation lines) are replies, the others requests; a
// line beginning with `$` is the shell's and left out. Blocks without a
// reply are left out.
std::vector<std::vector<Exchange>> doc_examples(std::string_view text);

// The object written first after `anchor` (from its `{` to the matching `}`);
// empty (and a failure) when the anchor or the object is missing.
std::string doc_object_after(std::string_view text, std::string_view anchor);

// The first column of the first table after the heading line: the names in
// backticks, in order ("| `x`, `y`, `z` | ..." gives x, y, z).
std::vector<std::string> doc_table_keys(std::string_view text, std::string_view heading);

// Where the keys an object shows in a document differ from a reply's, nested
// objects and list entries included; empty when they agree. An object
// without `...` must have exactly the reply's keys in order; one with `...`
// some of them in order. Values that are not objects or lists are not read,
// so an example may write them as words (MSG, T) or `{"a","b"}` may list keys
// alone.
std::vector<std::string> doc_key_differences(std::string_view shown, const JsonValue& reply);

}  // namespace velmora::testing
