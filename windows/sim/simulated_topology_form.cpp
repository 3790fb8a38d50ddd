/*
 * Converts a SimulatedTopology to and from a JSON state text. Reading parses the text, builds each
 * target with defaults for absent members, fills in the lastSource values the text leaves out,
 * sorts targets by ID, rejects any arrangement topologyError objects to, and records each active
 * source's surface as its registry surface. Writing emits every target in ID order with all its
 * members; the registry is not written. Reading failures are thrown as exceptions and turned into
 * an InvalidArgument status at topologyFromJson.
 */
#include "windows/sim/simulated_topology_form.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace tessaview {
namespace {

using nlohmann::ordered_json;

// The order must match SetDisplayConfigSupport's enumerators, because the state is read by casting
// an index into this array to the enum and written by indexing it with the enum.
const char* const kSupport[] = {"works", "stub", "missing"};

// A member that is absent takes `fallback`; one of the wrong type cannot be read.
template <typename T>
T member(const ordered_json& object, const char* name, T fallback) {
  const auto found = object.find(name);
  if (found == object.end()) return fallback;
  // get throws a JSON type error for a member of the wrong type, which topologyFromJson turns into
  // an InvalidArgument status.
  return found->get<T>();
}

TopologyMode modeFromText(const std::string& text) {
  long long width = 0, height = 0, hz = 0;
  char end = 0;
  // The trailing %c catches any text after the rate: "1920x1080@60" fills three fields and passes,
  // "1920x1080@60Hz" fills four and "1920x1080" fills two, so both are rejected.
  if (std::sscanf(text.c_str(), "%lldx%lld@%lld%c", &width, &height, &hz, &end) != 3 ||
      width <= 0 || height <= 0 || hz <= 0) {
    throw std::runtime_error("\"" + text + "\" is not a mode \"<width>x<height>@<hz>\"");
  }
  return TopologyMode{width, height, hz};
}

std::string modeText(const TopologyMode& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + std::to_string(m.hz);
}

TopologyPath pathFromJson(const ordered_json& j, const TopologyTarget& target) {
  if (!j.is_object()) throw std::runtime_error("a path is not an object");
  TopologyPath p;
  p.source = member(j, "source", std::int64_t{0});
  p.x = member(j, "x", std::int64_t{0});
  p.y = member(j, "y", std::int64_t{0});
  p.width = member(j, "width", std::int64_t{0});
  p.height = member(j, "height", std::int64_t{0});
  p.rotation = member(j, "rotation", 0);
  // The default rate is looked up at the size the target runs (targetModeOf), not at the surface
  // as written, so width, height and rotation must be read before hz.
  const TopologyMode size = targetModeOf(p);
  // When the target offers no mode at that size, the rate defaults to 0.
  p.hz = member(j, "hz", firstRate(target, size.width, size.height).value_or(0));
  return p;
}

SimulatedTopology topologyFromState(const ordered_json& state) {
  if (!state.is_object()) throw std::runtime_error("the state is not a JSON object");
  SimulatedTopology t;
  t.adapter = member(state, "adapter", t.adapter);
  // at throws when "targets" is absent, so unlike the other members it is required.
  const ordered_json& list = state.at("targets");
  if (!list.is_array()) throw std::runtime_error("targets is not a list");
  // Kept by position in the input list, because 0 is a valid source and cannot mark an absent
  // lastSource; the flags are used before sorting reorders the targets.
  std::vector<bool> lastSourceGiven;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ordered_json& j = list[i];
    if (!j.is_object()) throw std::runtime_error("a target is not an object");
    TopologyTarget target;
    // An absent id defaults to the target's 1-based position in the list; the default edid is
    // built from the ID, so the ID is read first.
    target.id = member(j, "id", static_cast<UINT32>(i + 1));
    target.edid = member(j, "edid", "SIM" + fourHex(target.id));
    target.connector = member(j, "connector", UINT32{0});
    target.name = member(j, "name", std::string());
    target.monitorString = member(j, "monitorString", target.monitorString);
    target.technology = member(j, "technology", target.technology);
    target.modes.clear();
    // An absent list gives one 1920x1080@60 mode; a list given empty is rejected just below.
    for (const std::string& mode : member(j, "modes", std::vector<std::string>{"1920x1080@60"})) {
      target.modes.push_back(modeFromText(mode));
    }
    if (target.modes.empty()) throw std::runtime_error("a target offers no mode");
    target.connected = member(j, "connected", true);
    // A null path and an absent one both leave the target off.
    if (const auto path = j.find("path"); path != j.end() && !path->is_null()) {
      target.path = pathFromJson(*path, target);
    }
    const auto lastSource = j.find("lastSource");
    lastSourceGiven.push_back(lastSource != j.end());
    if (lastSource != j.end()) target.lastSource = lastSource->get<std::int64_t>();
    target.refuse = member(j, "refuse", LONG{0});
    target.refuseConfig = member(j, "refuseConfig", LONG{0});
    target.ignore = member(j, "ignore", false);
    t.targets.push_back(std::move(target));
  }
  // Defaults to the number of targets, so this is read only after the list.
  t.sources = member(state, "sources", static_cast<std::int64_t>(t.targets.size()));
  if (t.sources < 0) throw std::runtime_error("sources is negative");
  const std::string support = member(state, "setDisplayConfig", std::string("works"));
  const auto known = std::find(std::begin(kSupport), std::end(kSupport), support);
  if (known == std::end(kSupport)) {
    throw std::runtime_error("setDisplayConfig is not \"works\", \"stub\" or \"missing\"");
  }
  t.setDisplayConfig = static_cast<SetDisplayConfigSupport>(known - std::begin(kSupport));

  // A lastSource not given: the path's source, else the lowest source
  // without an active path.
  std::set<std::int64_t> active;
  for (const TopologyTarget& target : t.targets) {
    if (target.path) active.insert(target.path->source);
  }
  // The lowest source number below sources that no path uses. Example: sources 3 with paths on 0
  // and 2 gives 1; with every source in use, targets without a path fall back to 0.
  std::int64_t free = 0;
  while (free < t.sources && active.count(free)) ++free;
  for (std::size_t i = 0; i < t.targets.size(); ++i) {
    TopologyTarget& target = t.targets[i];
    if (lastSourceGiven[i]) continue;
    target.lastSource = target.path ? target.path->source : (free < t.sources ? free : 0);
  }
  // Sorting comes after the lastSource loop because lastSourceGiven is indexed by input position;
  // stable_sort keeps list order among equal IDs.
  std::stable_sort(t.targets.begin(), t.targets.end(),
                   [](const TopologyTarget& a, const TopologyTarget& b) { return a.id < b.id; });
  // Validation runs on the final, sorted and defaulted arrangement, and the registry surfaces are
  // recorded only once it passes.
  if (const std::string error = topologyError(t); !error.empty()) {
    throw std::runtime_error(error);
  }
  rememberSurfaces(&t);
  return t;
}

ordered_json pathToJson(const std::optional<TopologyPath>& p) {
  // null marks an off target, which topologyFromState reads back as no path.
  if (!p) return nullptr;
  return {{"source", p->source},    {"x", p->x},           {"y", p->y},
          {"width", p->width},      {"height", p->height}, {"hz", p->hz},
          {"rotation", p->rotation}};
}

}  // namespace

Status topologyFromJson(std::string_view text, SimulatedTopology* topology) {
  try {
    *topology = topologyFromState(ordered_json::parse(text));
  } catch (const std::exception& e) {
    // *topology is assigned only after the whole state parses and passes validation, so on any
    // failure it is left unchanged.
    return Status::InvalidArgument(e.what());
  }
  return Status::OK();
}

std::string topologyToJson(const SimulatedTopology& topology) {
  ordered_json targets = ordered_json::array();
  // Pointers are sorted rather than the targets, so the output is in ID order without changing the
  // topology passed in.
  std::vector<const TopologyTarget*> byId;
  for (const TopologyTarget& t : topology.targets) byId.push_back(&t);
  std::stable_sort(byId.begin(), byId.end(),
                   [](const TopologyTarget* a, const TopologyTarget* b) { return a->id < b->id; });
  for (const TopologyTarget* t : byId) {
    ordered_json modes = ordered_json::array();
    for (const TopologyMode& m : t->modes) modes.push_back(modeText(m));
    targets.push_back({{"id", t->id},
                       {"edid", t->edid},
                       {"connector", t->connector},
                       {"name", t->name},
                       {"monitorString", t->monitorString},
                       {"technology", t->technology},
                       {"modes", std::move(modes)},
                       {"connected", t->connected},
                       {"path", pathToJson(t->path)},
                       {"lastSource", t->lastSource},
                       {"refuse", t->refuse},
                       {"refuseConfig", t->refuseConfig},
                       {"ignore", t->ignore}});
  }
  // ordered_json keeps keys in insertion order, so the file lists them as written here.
  const ordered_json state = {
      {"adapter", topology.adapter},
      {"sources", topology.sources},
      {"targets", std::move(targets)},
      {"setDisplayConfig", kSupport[static_cast<int>(topology.setDisplayConfig)]}};
  // Two-space indentation, ending with a newline.
  return state.dump(2) + "\n";
}

}  // namespace tessaview
