/*
 * Turns the sections of region.txt into node and campaign records. read_region_file walks the
 * sections in file order, sends each [campaign] section to read_campaign and every other section
 * through has_kind as a node into read_node. Each reader opens a SectionReader on its section,
 * checks the keys against its fixed list, then turns names into indexes through the lists in
 * DataNames. Faults all go to the shared Faults, and a faulty section still gives a record, with 0
 * or an empty list where a name could not be resolved.
 */
#include "core/data/region_file.h"

#include <array>

#include "core/base/text.h"

namespace velmora {

namespace {

// The known keys of each section kind; none may repeat.
constexpr std::array<std::string_view, 5> node_keys = {"title", "stage", "at", "links", "blurb"};
constexpr std::array<std::string_view, 5> campaign_keys = {"title", "blurb", "start", "nodes", "optional"};

// The value comes back as an empty string when the key is absent; `required` is handed on to
// find_value, which decides whether that absence is reported.
std::string text_of(SectionReader& reader, std::string_view key, bool required) {
  const SectionEntry* e = reader.find_value(key, required);
  return e == nullptr ? std::string() : e->value;
}

// The whole value names one record of `list`; 0 when missing or unknown.
std::size_t one_ref(SectionReader& reader, std::string_view key, const NameList& list, std::string_view what) {
  const SectionEntry* e = reader.find_value(key, true);
  if (e == nullptr) return 0;
  // The fallback 0 is also the index of the first record, so a record read with a fault points at
  // that first entry; only the fault in Faults tells the two apart.
  if (const auto i = list.find(e->value)) return *i;
  reader.must_be(e->line, key, std::string(what) + " ('" + e->value + "' is not)");
  return 0;
}

// Every word names a node; unknown words are reported and left out, and so
// is a list longer than `most`.
std::vector<std::size_t> node_refs(SectionReader& reader, std::string_view key, const NameList& nodes,
                                   bool required, std::size_t most) {
  std::vector<std::size_t> ids;
  const SectionEntry* e = reader.find_value(key, required);
  if (e == nullptr) return ids;
  for (std::string_view word : split_words(e->value)) {
    if (const auto i = nodes.find(word)) {
      ids.push_back(*i);
    } else {
      reader.must_be(e->line, key, "nodes from region.txt ('" + std::string(word) + "' is not)");
    }
  }
  // The count checked is of resolved names, not written words, so unknown words do not count
  // toward `most`: "a b zz" with zz unknown gives two ids.
  reader.check_count(*e, ids.size(), most);
  return ids;
}

NodeDef read_node(const Section& section, const DataNames& names, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(node_keys, {});
  NodeDef node;
  node.name = section.name;
  node.title = text_of(reader, "title", true);
  node.blurb = text_of(reader, "blurb", false);
  node.stage = one_ref(reader, "stage", names.stages, "a stage from stage.txt");
  const auto at = reader.read_ints("at", 2, std::nullopt);
  // Indexing [0] and [1] needs read_ints to give two numbers even when the key is missing or
  // faulty.
  node.at = MapPoint{at[0], at[1]};
  node.links = node_refs(reader, "links", names.nodes, true, max_node_links);
  return node;
}

CampaignDef read_campaign(const Section& section, const DataNames& names, Faults& faults) {
  SectionReader reader(section, faults);
  reader.check_keys(campaign_keys, {});
  CampaignDef campaign;
  campaign.name = section.name;
  campaign.title = text_of(reader, "title", true);
  campaign.blurb = text_of(reader, "blurb", false);
  campaign.start = one_ref(reader, "start", names.nodes, "a node from region.txt");
  // Both lists are capped by max_map_nodes, but only `nodes` is required; `start` is not checked
  // here to be one of them.
  campaign.nodes = node_refs(reader, "nodes", names.nodes, true, max_map_nodes);
  campaign.optional = node_refs(reader, "optional", names.nodes, false, max_map_nodes);
  return campaign;
}

}  // namespace

KeyTable node_key_table() { return KeyTable{"region.txt", "node", node_keys, {}, {}}; }

KeyTable campaign_key_table() { return KeyTable{"region.txt", "campaign", campaign_keys, {}, {}}; }

RegionFile read_region_file(const std::vector<Section>& sections, const DataNames& names, Faults& faults) {
  RegionFile file;
  for (const Section& section : sections) {
    // Campaigns are taken first so that has_kind, which expects "node", never sees and reports
    // them.
    if (section.kind == "campaign") {
      file.campaigns.push_back(read_campaign(section, names, faults));
      continue;
    }
    if (!has_kind(section, "node", "node", faults)) continue;
    file.nodes.push_back(read_node(section, names, faults));
  }
  return file;
}

}  // namespace velmora
