// documentation/data.md against the readers: every key a reader accepts has
// its row, in the reader's order, no row names a key the reader refuses,
// repeatable keys say so, and every range a reader checks by table stands in
// its key's row with the same bounds, written as the out-of-range fault
// writes them; and the lengths of texts and lists are the readers' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/disk.h"
#include "core/base/text.h"
#include "core/data/items_file.h"
#include "core/data/kinds_file.h"
#include "core/data/loot_file.h"
#include "core/data/moves_file.h"
#include "core/data/region_file.h"
#include "core/data/stage_file.h"

namespace velmora {
namespace {

std::vector<KeyTable> reader_tables() {
  return {move_key_table(),  item_key_table(),    kind_key_table(), loot_key_table(),
          stage_key_table(), scaling_key_table(), node_key_table(), campaign_key_table()};
}

// The cells of a table row, split at every "|" that is not written "\|",
// trimmed, with "\|" read as "|".
std::vector<std::string> cells_of(std::string_view row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      cells.emplace_back(trim_white(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  // The text before the first "|" is not a cell.
  if (!cells.empty()) cells.erase(cells.begin());
  return cells;
}

struct KeyRow {
  std::string default_cell;
  std::set<std::string> ranges;
  int count = 0;
};

// The rows of one section kind's table: the lines between its heading, the
// "### " line naming "`[kind NAME]`" and its file, and the next heading.
struct ReferenceTable {
  bool found = false;
  std::map<std::string, KeyRow> rows;
  std::vector<std::string> order;  // the keys of the rows, top to bottom
};

std::set<std::string> split_ranges(const std::string& cell) {
  std::set<std::string> ranges;
  if (cell == "-") return ranges;
  std::string_view rest = cell;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    ranges.emplace(trim_white(rest.substr(0, semicolon)));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return ranges;
}

ReferenceTable reference_table(const std::string& text, const KeyTable& table) {
  ReferenceTable out;
  const std::string heading = "`[" + std::string(table.kind) + " NAME]`";
  bool inside = false;
  std::size_t default_column = 0;
  std::size_t range_column = 0;
  for_each_line(text, [&](std::uint64_t, std::string_view line) {
    if (line.starts_with("#")) {
      inside = line.starts_with("### ") && line.find(heading) != std::string_view::npos &&
               line.find(table.file) != std::string_view::npos;
      out.found = out.found || inside;
      return;
    }
    if (!inside || !line.starts_with("|")) return;
    const std::vector<std::string> cells = cells_of(line);
    if (cells.empty()) return;
    if (cells[0] == "key") {
      const auto column = [&](std::string_view name) {
        return static_cast<std::size_t>(std::find(cells.begin(), cells.end(), name) - cells.begin());
      };
      default_column = column("default");
      range_column = column("checked range");
      return;
    }
    if (cells[0].size() < 3 || cells[0].front() != '`' || cells[0].back() != '`') return;
    ASSERT_LT(std::max(default_column, range_column), cells.size()) << line;
    out.order.push_back(cells[0].substr(1, cells[0].size() - 2));
    KeyRow& row = out.rows[out.order.back()];
    row.default_cell = cells[default_column];
    row.ranges = split_ranges(cells[range_column]);
    ++row.count;
  });
  return out;
}

std::string reference_text() {
  const auto text = real_disk().read_file(std::string(VELMORA_SOURCE_DIR) + "/documentation/data.md", 1 << 20);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

TEST(DataReference, EveryKeyOfEveryReaderHasOneRowAndNoRowNamesAnotherKey) {
  const std::string text = reference_text();
  for (const KeyTable& table : reader_tables()) {
    SCOPED_TRACE(std::string(table.kind));
    const ReferenceTable doc = reference_table(text, table);
    ASSERT_TRUE(doc.found) << "no heading with `[" << table.kind << " NAME]` and " << table.file;
    for (std::string_view key : table.keys) {
      const auto row = doc.rows.find(std::string(key));
      if (row == doc.rows.end()) {
        ADD_FAILURE() << "no row for '" << key << "'";
        continue;
      }
      EXPECT_EQ(row->second.count, 1) << key;
      const bool repeatable =
          std::find(table.repeatable.begin(), table.repeatable.end(), key) != table.repeatable.end();
      EXPECT_EQ(row->second.default_cell.find("repeatable") != std::string::npos, repeatable) << key;
    }
    for (const auto& [key, row] : doc.rows) {
      EXPECT_NE(std::find(table.keys.begin(), table.keys.end(), key), table.keys.end())
          << "a row for '" << key << "', which the reader refuses";
    }
    // The document promises the rows in the order the reader knows the keys.
    EXPECT_EQ(doc.order, std::vector<std::string>(table.keys.begin(), table.keys.end()));
  }
}

TEST(DataReference, EveryRangeCheckedByTheReadersStandsInItsKeysRow) {
  const std::string text = reference_text();
  for (const KeyTable& table : reader_tables()) {
    SCOPED_TRACE(std::string(table.kind));
    const ReferenceTable doc = reference_table(text, table);
    std::map<std::string, std::set<std::string>> ranges;
    for (const Bound& bound : table.bounds) {
      const std::string field = bound.field.empty() ? "" : std::string(bound.field) + " ";
      ranges[std::string(bound.key)].insert(field + range_text(bound));
    }
    for (std::string_view key : table.keys) {
      const auto row = doc.rows.find(std::string(key));
      if (row == doc.rows.end()) continue;  // the test above names it
      EXPECT_EQ(row->second.ranges, ranges[std::string(key)]) << "the checked range of '" << key << "'";
    }
  }
}

// The "### Lengths" table: what (in backticks) and its "at most" number,
// which the fault beside it names too.
std::map<std::string, std::string> reference_lengths(const std::string& text) {
  std::map<std::string, std::string> lengths;
  bool inside = false;
  for_each_line(text, [&](std::uint64_t, std::string_view line) {
    if (line.starts_with("#")) {
      inside = line == "### Lengths";
      return;
    }
    if (!inside || !line.starts_with("| `")) return;
    const std::vector<std::string> cells = cells_of(line);
    if (cells.size() < 3) return;
    lengths[cells[0].substr(1, cells[0].size() - 2)] = cells[1];
    // The fault quoted beside the number names the same number.
    EXPECT_NE(cells[2].find("at most " + cells[1] + " "), std::string::npos) << line;
  });
  return lengths;
}

TEST(DataReference, TheLengthsOfTextsAndListsAreTheReadersOwn) {
  const std::map<std::string, std::string> program = {
      {"section name", std::to_string(max_name_bytes)}, {"key", std::to_string(max_name_bytes)},
      {"word", std::to_string(max_name_bytes)},         {"title", std::to_string(max_title_bytes)},
      {"blurb", std::to_string(max_blurb_bytes)},       {"value", std::to_string(max_value_bytes)},
      {"list", std::to_string(max_list_names)},         {"drops", std::to_string(max_drops)},
      {"shop", std::to_string(max_shop_names)},         {"links", std::to_string(max_node_links)},
      {"nodes", std::to_string(max_map_nodes)}};
  EXPECT_EQ(reference_lengths(reference_text()), program);
}

}  // namespace
}  // namespace velmora
