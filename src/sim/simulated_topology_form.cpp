/*
 * Reads and writes the topology form of the state file. topologyFromState builds the adapters,
 * then each target with its modes and path, then the support, database, settleMs and session
 * members. It then fills in the lastSources not given, sorts the targets, checks the result with
 * topologyError and seeds the registry surfaces. topologyToJson writes the same members back, with
 * sources numbered relative to their adapter as the file has them and rate texts kept as they were
 * read. Each reading error is an exception that topologyFromJson turns into InvalidArgument.
 */
#include "src/sim/simulated_topology_form.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace tessaview {
namespace {

using nlohmann::ordered_json;

// Both arrays are indexed by enum value: their order must match kWorks, kStub, kMissing and
// kConsole, kLocked, kRemote, kService. Reading casts a position to the enum, and writing indexes
// by the enum.
const char* const kSupport[] = {"works", "stub", "missing"};
const char* const kSessions[] = {"console", "locked", "remote", "service"};

// A member that is absent takes `fallback`; one of the wrong type cannot be read.
template <typename T>
T member(const ordered_json& object, const char* name, T fallback) {
  const auto found = object.find(name);
  if (found == object.end()) return fallback;
  // A value of the wrong type throws nlohmann's type_error from get, which reaches
  // topologyFromJson as InvalidArgument; a present null counts as present, not absent.
  return found->get<T>();
}

TopologyRate rateFrom(const std::string& text, bool quoted) {
  const std::optional<TopologyRate> rate = rateFromText(text, quoted);
  // Any text rateFromText refuses, such as "0" or "60Hz", ends the reading of the whole file.
  if (!rate) throw std::runtime_error("\"" + text + "\" is not a refresh rate");
  return *rate;
}

// A rate member: a JSON number (a whole number or a decimal) or a string.
TopologyRate rateFromJson(const ordered_json& j) {
  if (j.is_string()) return rateFrom(j.get<std::string>(), true);
  // A number is read through its JSON text, so 143.912 becomes 143912/1000 and is later written
  // back unquoted.
  if (j.is_number()) return rateFrom(j.dump(), false);
  throw std::runtime_error("a refresh rate is neither a number nor a string");
}

ordered_json rateToJson(const TopologyRate& rate) {
  // An unquoted rate was a JSON number when it was read, so its text parses back to that number;
  // quoted rates stay strings.
  if (rate.quoted) return rate.text;
  return ordered_json::parse(rate.text);
}

TopologyMode modeFromText(const std::string& text) {
  long long width = 0, height = 0;
  int rateAt = 0;
  // %n records how far the scan got after '@' and is not counted in the return, so 2 conversions
  // with rateAt still 0 means the '@' was missing. For "2560x1600@165" rateAt is 10 and the rate
  // text is "165".
  if (std::sscanf(text.c_str(), "%lldx%lld@%n", &width, &height, &rateAt) != 2 || rateAt == 0 ||
      width <= 0 || height <= 0) {
    throw std::runtime_error("\"" + text + "\" is not a mode \"<width>x<height>@<rate>\"");
  }
  // Copied into a path, a rate that is not a whole number is written as the
  // mode writes it, in a string.
  const std::string rate = text.substr(static_cast<std::size_t>(rateAt));
  return TopologyMode{width, height,
                      rateFrom(rate, rate.find_first_not_of("0123456789") != std::string::npos)};
}

TopologySize sizeFromText(const std::string& text) {
  long long width = 0, height = 0;
  char end = 0;
  // The trailing %c succeeds only when text follows the height, which makes the count 3. So
  // "1920x1200px" is refused while "1920x1200" gives 2.
  if (std::sscanf(text.c_str(), "%lldx%lld%c", &width, &height, &end) != 2 || width <= 0 ||
      height <= 0) {
    throw std::runtime_error("\"" + text + "\" is not a size \"<width>x<height>\"");
  }
  return TopologySize{width, height};
}

// The mode of the target equal to `mode`, so that a path's rate is written
// as the target's modes write it; `mode` itself when the target lacks it.
TopologyMode offeredMode(const TopologyTarget& target, const TopologyMode& mode) {
  for (const TopologyMode& m : target.modes) {
    // Equality compares the exact fraction, so a path's "60" matches a target's "60.0" (600/10)
    // and takes that text.
    if (m == mode) return m;
  }
  return mode;
}

TopologyPath pathFromJson(const ordered_json& j, const TopologyTarget& target,
                          std::int64_t firstSource) {
  if (!j.is_object()) throw std::runtime_error("a path is not an object");
  TopologyPath p;
  // The file numbers sources within their adapter, and adding the adapter's first source gives the
  // model's number: source 0 on an adapter that follows one with 3 sources becomes 3.
  p.source = firstSource + member(j, "source", std::int64_t{0});
  p.x = member(j, "x", std::int64_t{0});
  p.y = member(j, "y", std::int64_t{0});
  p.width = member(j, "width", std::int64_t{0});
  p.height = member(j, "height", std::int64_t{0});
  p.rotation = member(j, "rotation", 0);
  const auto hz = j.find("hz");
  const auto mode = j.find("mode");
  // A scaled path takes its rate from its mode, so giving both is refused.
  if (hz != j.end() && mode != j.end()) throw std::runtime_error("a path gives both mode and hz");
  if (mode != j.end()) {
    p.mode = offeredMode(target, modeFromText(mode->get<std::string>()));
    p.hz = p.mode->hz;
  } else if (hz != j.end()) {
    p.hz = rateFromJson(*hz);
  } else {
    // With neither member, the rate is the first one the target offers at the surface's turned
    // size. When it offers that size at no rate, 0 is used, and topologyError later refuses the
    // path because no mode has rate 0.
    const TopologyMode size = targetModeOf(p);
    p.hz = firstRate(target, size.width, size.height).value_or(TopologyRate::whole(0));
  }
  return p;
}

std::string serialFromJson(const ordered_json& j) {
  if (j.is_string()) return j.get<std::string>();
  // A whole-number serial is kept as its digits, so 12345 becomes "12345" and is written back as a
  // string.
  if (j.is_number_unsigned() || j.is_number_integer()) return j.dump();
  throw std::runtime_error("a serial is neither a string nor a whole number");
}

TopologyAdapter adapterFromJson(const ordered_json& j, std::size_t index) {
  if (!j.is_object()) throw std::runtime_error("an adapter is not an object");
  TopologyAdapter a;
  a.name = member(j, "name", a.name);
  a.sources = member(j, "sources", std::int64_t{0});
  a.cloneLimit = member(j, "cloneLimit", a.cloneLimit);
  const std::vector<std::int64_t> luid =
      member(j, "luid", std::vector<std::int64_t>{73296 + static_cast<std::int64_t>(index), 0});
  if (luid.size() != 2) throw std::runtime_error("an adapter's luid is not [low, high]");
  // The two list items become the LUID's DWORD low part and LONG high part.
  a.luid = {static_cast<DWORD>(luid[0]), static_cast<LONG>(luid[1])};
  a.instance = member(j, "instance", "1f2e3d4" + std::to_string(index));
  if (a.sources < 0) throw std::runtime_error("an adapter's sources is negative");
  // Sources may be 0, but a cloneLimit below 1 would let no source show any target.
  if (a.cloneLimit < 1) throw std::runtime_error("an adapter's cloneLimit is below 1");
  return a;
}

const char* const kKinds[] = {"internal", "clone", "extend", "external"};

// A database entry; none when it breaks a rule of the file, so that it is
// ignored.
std::optional<DatabaseEntry> entryFromJson(const SimulatedTopology& t, const ordered_json& j) {
  // Any failure inside, whether a missing member, a wrong type or a bad path, drops only this
  // entry and leaves the rest of the file readable.
  try {
    DatabaseEntry entry;
    entry.targets = j.at("targets").get<std::vector<std::string>>();
    entry.kind = j.at("kind").get<std::string>();
    if (std::find(std::begin(kKinds), std::end(kKinds), entry.kind) == std::end(kKinds)) {
      return std::nullopt;
    }
    for (const ordered_json& p : j.at("paths")) {
      DatabasePath path;
      path.adapter = p.at("adapter").get<std::size_t>();
      path.target = p.at("target").get<UINT32>();
      // A path must name an adapter and a target that exist, because pathFromJson needs the target
      // to choose the rate and its text.
      if (path.adapter >= t.adapters.size()) return std::nullopt;
      const TopologyTarget* target = nullptr;
      for (const TopologyTarget& candidate : t.targets) {
        if (candidate.adapter == path.adapter && candidate.id == path.target) target = &candidate;
      }
      if (!target) return std::nullopt;
      path.path = pathFromJson(p, *target, firstSourceOf(t, path.adapter));
      entry.paths.push_back(std::move(path));
    }
    return entry;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

SimulatedTopology topologyFromState(const ordered_json& state) {
  if (!state.is_object()) throw std::runtime_error("the state is not a JSON object");
  SimulatedTopology t;
  // targets is required: at throws when it is absent.
  const ordered_json& list = state.at("targets");
  if (!list.is_array()) throw std::runtime_error("targets is not a list");
  if (const auto adapters = state.find("adapters"); adapters != state.end()) {
    if (state.contains("adapter") || state.contains("sources")) {
      throw std::runtime_error("the state gives adapters and also adapter or sources");
    }
    // An explicit adapters list must not be empty, which keeps at least one adapter, and it may
    // not be mixed with the single-adapter adapter and sources members.
    if (!adapters->is_array() || adapters->empty()) {
      throw std::runtime_error("adapters is not a list of adapters");
    }
    for (std::size_t i = 0; i < adapters->size(); ++i) {
      t.adapters.push_back(adapterFromJson((*adapters)[i], i));
    }
    t.adaptersGiven = true;
  } else {
    // Without an adapters list there is one adapter with default values, the given adapter name,
    // and as many sources as there are targets unless sources says otherwise.
    TopologyAdapter a = adapterFromJson(ordered_json::object(), 0);
    a.name = member(state, "adapter", a.name);
    a.sources = member(state, "sources", static_cast<std::int64_t>(list.size()));
    if (a.sources < 0) throw std::runtime_error("sources is negative");
    t.adapters.push_back(a);
  }
  std::vector<bool> lastSourceGiven;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ordered_json& j = list[i];
    if (!j.is_object()) throw std::runtime_error("a target is not an object");
    TopologyTarget target;
    target.adapter = member(j, "adapter", std::size_t{0});
    if (target.adapter >= t.adapters.size()) {
      throw std::runtime_error("a target names an adapter that does not exist");
    }
    // Computed before the path is read, because the path's source is numbered relative to this
    // adapter.
    const std::int64_t first = firstSourceOf(t, target.adapter);
    // A missing id defaults to the target's position plus one. A missing edid defaults to SIM plus
    // the ID in four hex digits, e.g. SIM0001 for ID 1, which passes the edid check.
    target.id = member(j, "id", static_cast<UINT32>(i + 1));
    target.edid = member(j, "edid", "SIM" + fourHex(target.id));
    if (j.contains("connector")) target.connector = j.at("connector").get<UINT32>();
    target.name = member(j, "name", std::string());
    target.monitorString = member(j, "monitorString", target.monitorString);
    target.technology = member(j, "technology", target.technology);
    target.modes.clear();
    // The default list is one 1920x1080@60 mode. An explicit empty list is an error, since
    // topologyError reads the first mode as the preferred one.
    for (const std::string& mode : member(j, "modes", std::vector<std::string>{"1920x1080@60"})) {
      target.modes.push_back(modeFromText(mode));
    }
    if (target.modes.empty()) throw std::runtime_error("a target offers no mode");
    for (const std::string& size : member(j, "desktopSizes", std::vector<std::string>{})) {
      target.desktopSizes.push_back(sizeFromText(size));
    }
    target.connected = member(j, "connected", true);
    if (const auto serial = j.find("serial"); serial != j.end()) {
      target.serial = serialFromJson(*serial);
    }
    if (j.contains("port")) target.port = j.at("port").get<std::string>();
    if (const auto path = j.find("path"); path != j.end() && !path->is_null()) {
      target.path = pathFromJson(*path, target, first);
    }
    const auto lastSource = j.find("lastSource");
    // Recorded by the target's position in the file, which is why the loop that fills lastSources
    // must run before the targets are sorted.
    lastSourceGiven.push_back(lastSource != j.end());
    if (lastSource != j.end()) target.lastSource = first + lastSource->get<std::int64_t>();
    target.refuse = member(j, "refuse", LONG{0});
    target.refuseConfig = member(j, "refuseConfig", LONG{0});
    target.ignore = member(j, "ignore", false);
    t.targets.push_back(std::move(target));
  }
  const std::string support = member(state, "setDisplayConfig", std::string("works"));
  const auto known = std::find(std::begin(kSupport), std::end(kSupport), support);
  if (known == std::end(kSupport)) {
    throw std::runtime_error("setDisplayConfig is not \"works\", \"stub\" or \"missing\"");
  }
  // The position of the name in kSupport is the enum value.
  t.setDisplayConfig = static_cast<SetDisplayConfigSupport>(known - std::begin(kSupport));
  if (const auto database = state.find("database"); database != state.end()) {
    if (!database->is_array()) throw std::runtime_error("database is not a list");
    t.databaseGiven = true;
    for (const ordered_json& entry : *database) {
      // Entries are read against t.adapters and t.targets, which are complete by now. An entry
      // that fails is skipped, but databaseGiven stays true, so even an empty list is written
      // back.
      if (std::optional<DatabaseEntry> read = entryFromJson(t, entry)) {
        t.database.push_back(std::move(*read));
      }
    }
  }
  // settleMs stays unset when absent, which the writer then leaves out.
  if (state.contains("settleMs")) {
    t.settleMs = state.at("settleMs").get<std::int64_t>();
    if (*t.settleMs < 0) throw std::runtime_error("settleMs is negative");
  }
  if (state.contains("session")) {
    const std::string session = state.at("session").get<std::string>();
    const auto named = std::find(std::begin(kSessions), std::end(kSessions), session);
    if (named == std::end(kSessions)) {
      throw std::runtime_error("session is not \"console\", \"locked\", \"remote\" or \"service\"");
    }
    t.session = static_cast<Session>(named - std::begin(kSessions));
    t.sessionGiven = true;
  }

  // A lastSource not given: the path's source, else the lowest source of its
  // adapter without an active path.
  std::set<std::int64_t> active;
  for (const TopologyTarget& target : t.targets) {
    if (target.path) active.insert(target.path->source);
  }
  // For example, a switched-off target on an adapter whose sources start at 3, with source 3
  // active, gets lastSource 4. When every source of its adapter is active, it falls back to the
  // first.
  for (std::size_t i = 0; i < t.targets.size(); ++i) {
    TopologyTarget& target = t.targets[i];
    if (lastSourceGiven[i]) continue;
    const std::int64_t first = firstSourceOf(t, target.adapter);
    const std::int64_t end = first + t.adapters[target.adapter].sources;
    std::int64_t free = first;
    while (free < end && active.count(free)) ++free;
    target.lastSource = target.path ? target.path->source : (free < end ? free : first);
  }
  // surfaceOf answers the first target in this adapter-then-ID order; the sort is stable, so
  // targets with equal keys keep their file order.
  std::stable_sort(t.targets.begin(), t.targets.end(),
                   [](const TopologyTarget& a, const TopologyTarget& b) {
                     return a.adapter != b.adapter ? a.adapter < b.adapter : a.id < b.id;
                   });
  // The rules are checked only once lastSources are filled and the targets sorted, and the first
  // broken rule becomes the error.
  if (const std::string error = topologyError(t); !error.empty()) {
    throw std::runtime_error(error);
  }
  // Gives each active source its starting surface as the registry surface.
  rememberSurfaces(&t);
  return t;
}

ordered_json pathToJson(const SimulatedTopology& topology, std::size_t adapter,
                        const TopologyPath& p) {
  // Sources go back to adapter-relative numbers, the inverse of pathFromJson. Either mode or hz is
  // written, never both, matching the rule that reading enforces.
  ordered_json j = {{"source", p.source - firstSourceOf(topology, adapter)},
                    {"x", p.x},
                    {"y", p.y},
                    {"width", p.width},
                    {"height", p.height}};
  if (p.mode) {
    j["mode"] = modeText(*p.mode);
  } else {
    j["hz"] = rateToJson(p.hz);
  }
  j["rotation"] = p.rotation;
  return j;
}

}  // namespace

SimulatedTopology builtInTopologyDesk() {
  // As tests/data/laptop-two-gpus.json writes it.
  static const char kDesk[] = R"desk({
  "adapters": [
    {"name": "Intel(R) UHD Graphics", "sources": 3},
    {"name": "NVIDIA GeForce RTX 4060 Laptop GPU", "sources": 4, "cloneLimit": 2}
  ],
  "targets": [
    {"adapter": 0, "id": 1, "edid": "SIM0001", "monitorString": "Internal Display",
     "technology": 2147483648, "modes": ["2560x1600@59.972", "2560x1600@165"],
     "desktopSizes": ["1920x1200", "1280x800"],
     "path": {"source": 0, "x": 0, "y": 0, "width": 1920, "height": 1200, "mode": "2560x1600@165"}},
    {"adapter": 1, "id": 1, "edid": "DEL41A8", "serial": "7F3KQ23", "name": "Desk Monitor",
     "technology": 10, "modes": ["2560x1440@143.912", "2560x1440@59.951", "1920x1080@60"],
     "path": {"source": 0, "x": 1920, "y": 0, "width": 2560, "height": 1440, "hz": "143.912"}},
    {"adapter": 1, "id": 2, "edid": "SAM0F9E", "name": "Living Room", "technology": 5,
     "modes": ["3840x2160@60", "3840x2160@60000/1001", "1920x1080@60"], "lastSource": 1,
     "path": null}
  ],
  "settleMs": 300,
  "database": [
    {"targets": [
       "\\\\?\\DISPLAY#DEL41A8#5&1f2e3d41&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
       "\\\\?\\DISPLAY#SAM0F9E#5&1f2e3d41&0&UID4354#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
       "\\\\?\\DISPLAY#SIM0001#5&1f2e3d40&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"],
     "kind": "extend",
     "paths": [
       {"adapter": 0, "target": 1, "source": 0, "x": 0, "y": 0, "width": 1920, "height": 1200,
        "mode": "2560x1600@165", "rotation": 0},
       {"adapter": 1, "target": 1, "source": 0, "x": 1920, "y": 0, "width": 2560, "height": 1440,
        "hz": "143.912", "rotation": 0}]}
  ]
})desk";
  SimulatedTopology desk;
  // The text is parsed anew on each call. A failure is thrown as a logic_error, since the text is
  // fixed in the program rather than read from a file.
  if (const Status read = topologyFromJson(kDesk, &desk); !read.ok()) {
    throw std::logic_error("the built-in desk: " + read.message());
  }
  return desk;
}

// *topology is assigned only after the parse and all checks succeed, so on failure it keeps its
// old value.
Status topologyFromJson(std::string_view text, SimulatedTopology* topology) {
  try {
    *topology = topologyFromState(ordered_json::parse(text));
  } catch (const std::exception& e) {
    return Status::InvalidArgument(e.what());
  }
  return Status::OK();
}

std::string topologyToJson(const SimulatedTopology& topology) {
  ordered_json targets = ordered_json::array();
  for (const TopologyTarget& t : topology.targets) {
    ordered_json modes = ordered_json::array();
    for (const TopologyMode& m : t.modes) modes.push_back(modeText(m));
    ordered_json j = ordered_json::object();
    // A target's adapter is written only in the adapters form, since the single-adapter form has
    // only adapter 0.
    if (topology.adaptersGiven) j["adapter"] = t.adapter;
    j["id"] = t.id;
    j["edid"] = t.edid;
    if (t.connector) j["connector"] = *t.connector;
    j["name"] = t.name;
    j["monitorString"] = t.monitorString;
    j["technology"] = t.technology;
    j["modes"] = std::move(modes);
    if (!t.desktopSizes.empty()) {
      ordered_json sizes = ordered_json::array();
      for (const TopologySize& s : t.desktopSizes) {
        sizes.push_back(std::to_string(s.width) + "x" + std::to_string(s.height));
      }
      j["desktopSizes"] = std::move(sizes);
    }
    if (t.serial) j["serial"] = *t.serial;
    if (t.port) j["port"] = *t.port;
    j["connected"] = t.connected;
    j["path"] = t.path ? pathToJson(topology, t.adapter, *t.path) : ordered_json(nullptr);
    // Written relative to the adapter, like the path's source.
    j["lastSource"] = t.lastSource - firstSourceOf(topology, t.adapter);
    j["refuse"] = t.refuse;
    j["refuseConfig"] = t.refuseConfig;
    j["ignore"] = t.ignore;
    targets.push_back(std::move(j));
  }
  ordered_json state = ordered_json::object();
  if (topology.adaptersGiven) {
    ordered_json adapters = ordered_json::array();
    for (const TopologyAdapter& a : topology.adapters) {
      adapters.push_back({{"name", a.name},
                          {"sources", a.sources},
                          {"cloneLimit", a.cloneLimit},
                          {"luid", {a.luid.LowPart, a.luid.HighPart}},
                          {"instance", a.instance}});
    }
    state["adapters"] = std::move(adapters);
  } else {
    // The single-adapter form writes only the name and sources, so reading it back gives the
    // default luid, instance and cloneLimit again.
    state["adapter"] = topology.adapters.front().name;
    state["sources"] = topology.adapters.front().sources;
  }
  state["targets"] = std::move(targets);
  state["setDisplayConfig"] = kSupport[static_cast<int>(topology.setDisplayConfig)];
  if (topology.settleMs) state["settleMs"] = *topology.settleMs;
  // An empty database is still written when the file gave one, so a file that is read and written
  // again keeps its database member.
  if (topology.databaseGiven || !topology.database.empty()) {
    ordered_json database = ordered_json::array();
    for (const DatabaseEntry& entry : topology.database) {
      ordered_json paths = ordered_json::array();
      for (const DatabasePath& p : entry.paths) {
        ordered_json path = {{"adapter", p.adapter}, {"target", p.target}};
        path.update(pathToJson(topology, p.adapter, p.path));
        paths.push_back(std::move(path));
      }
      database.push_back(
          {{"targets", entry.targets}, {"kind", entry.kind}, {"paths", std::move(paths)}});
    }
    state["database"] = std::move(database);
  }
  // The session is written only when the file named one, so a console default the file left out
  // stays out.
  if (topology.sessionGiven) state["session"] = kSessions[static_cast<int>(topology.session)];
  return state.dump(2) + "\n";
}

}  // namespace tessaview
