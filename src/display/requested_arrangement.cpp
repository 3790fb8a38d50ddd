#include "src/display/requested_arrangement.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

// The virtual desktop's coordinates; Windows places no display beyond them.
constexpr std::int64_t kDesktopLowest = -32768;
constexpr std::int64_t kDesktopHighest = 32767;

bool onDesktop(std::int64_t value) { return value >= kDesktopLowest && value <= kDesktopHighest; }

std::string place(std::int64_t x, std::int64_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

using Match = MemberMatcher::Match;

// What one on segment asks of its displays.
struct SurfaceRequest {
  std::vector<Match> displays;  // without repeats, in member order
  std::int64_t x = 0;
  std::int64_t y = 0;
  const Segment* segment = nullptr;
};

// The mode to run at a size (unturned) when no rate is asked: the one the
// display starts from when it is that size, else the one of that size whose
// rate shows as the starting one's, else the first listed at that size; the
// size at rate 0 when none is known (Windows then takes its first).
DisplayMode modeAt(const ArrangedDisplay& display, const DisplayMode& starting, std::int64_t width,
                   std::int64_t height) {
  if (starting.Width == width && starting.Height == height) return starting;
  const DisplayMode* first = nullptr;
  for (const DisplayMode& mode : display.Modes) {
    if (mode.Width != width || mode.Height != height) continue;
    if (mode.Hz == starting.Hz) return mode;
    if (first == nullptr) first = &mode;
  }
  if (first != nullptr) return *first;
  return {width, height, 0, {}};
}

// The mode a display starts from: the one it runs, else the one it last ran
// on this machine when it still offers it, else its preferred one.
DisplayMode startingMode(const ArrangedDisplay& display) {
  if (display.On) return monitorMode(display.Surface, display.Degrees);
  if (display.LastMode && offers(display, *display.LastMode)) return *display.LastMode;
  if (!display.Modes.empty()) return display.Modes.front();
  return display.Surface;
}

bool offersSize(const ArrangedDisplay& display, std::int64_t width, std::int64_t height) {
  if (!display.AllModesKnown) return true;
  return std::any_of(display.Modes.begin(), display.Modes.end(), [&](const DisplayMode& mode) {
    return mode.Width == width && mode.Height == height;
  });
}

class Resolution {
 public:
  Resolution(const Arrangement& now, const SourceNames& sources) : now_(now), sources_(sources) {
    result.Wanted = now;
  }

  RequestedArrangement result;

  void switchOff(const Match& match) {
    ArrangedDisplay& display = result.Wanted[match.display];
    display.On = false;
    display.Source = -1;
    display.Main = false;
    surfaceOf_.erase(match.display);
  }

  void placeSurface(const SurfaceRequest& request) {
    const std::size_t index = requests_.size();
    for (const Match& match : request.displays) surfaceOf_[match.display] = index;
    requests_.push_back(request);
  }

  // After every segment: modes, sources, the main display and the refusals.
  void finish(const std::vector<Segment>& segments) {
    for (std::size_t i = 0; i < requests_.size(); ++i) arrangeSurface(i);
    closeGaps();
    chooseSources();
    chooseMain();
    refuseWhatCannotBe(segments);
  }

 private:
  // The displays that still belong to request `index` (a later segment may
  // have taken one).
  std::vector<Match> membersOf(std::size_t index) const {
    std::vector<Match> members;
    for (const Match& match : requests_[index].displays) {
      const auto owner = surfaceOf_.find(match.display);
      if (owner != surfaceOf_.end() && owner->second == index) members.push_back(match);
    }
    return members;
  }

  void arrangeSurface(std::size_t index) {
    const SurfaceRequest& request = requests_[index];
    const Segment& segment = *request.segment;
    const std::vector<Match> members = membersOf(index);
    if (members.empty()) return;

    // The surface's size: the one asked for, else the first display's own.
    const ArrangedDisplay& first = now_[members.front().display];
    const std::int64_t firstDegrees = segment.Degrees ? *segment.Degrees : first.Degrees;
    DisplayMode surface = monitorMode(startingMode(first), firstDegrees);
    const bool sizeAsked = segment.Width && segment.Height;
    // res: is the monitor's mode as listed; a turned surface is as wide as it is high.
    if (sizeAsked) surface = monitorMode({*segment.Width, *segment.Height, 0}, firstDegrees);

    // A mirror of displays with sizes of their own takes the first size in
    // the first display's list that every one of them offers.
    if (!sizeAsked && members.size() > 1) surface = sharedSize(members, surface, firstDegrees);

    for (const Match& match : members) {
      const ArrangedDisplay& before = now_[match.display];
      ArrangedDisplay& display = result.Wanted[match.display];
      const std::int64_t degrees = segment.Degrees ? *segment.Degrees : before.Degrees;
      const DisplayMode unturned = monitorMode(surface, degrees);
      const bool rateAsked = segment.Hz.has_value();
      std::optional<DisplayMode> named;
      if (rateAsked) named = modeNamedByRate(before, unturned.Width, unturned.Height, *segment.Hz);
      const DisplayMode running =
          named ? *named : modeAt(before, startingMode(before), unturned.Width, unturned.Height);
      const std::string size =
          std::to_string(unturned.Width) + "x" + std::to_string(unturned.Height);
      if (rateAsked && !named) {
        result.Refusals.push_back(before.Name + " does not offer " + size + "@" +
                                  decimalHz(*segment.Hz));
      } else if (sizeAsked && !offersSize(before, unturned.Width, unturned.Height)) {
        result.Refusals.push_back(before.Name + " does not offer " + size);
      }
      display.On = true;
      display.X = request.x;
      display.Y = request.y;
      display.Degrees = degrees;
      display.Surface = monitorMode(running, degrees);
    }
  }

  DisplayMode sharedSize(const std::vector<Match>& members, const DisplayMode& surface,
                         std::int64_t degrees) const {
    const auto everyOneOffers = [&](const DisplayMode& candidate) {
      return std::all_of(members.begin(), members.end(), [&](const Match& match) {
        const ArrangedDisplay& display = now_[match.display];
        const DisplayMode size = monitorMode(candidate, display.Degrees);
        return offersSize(display, size.Width, size.Height);
      });
    };
    if (everyOneOffers(surface)) return surface;
    for (const DisplayMode& mode : now_[members.front().display].Modes) {
      const DisplayMode candidate = monitorMode(mode, degrees);
      if (everyOneOffers(candidate)) return candidate;
    }
    return surface;
  }

  // A display that turns narrower or wider (lower or higher) where it is
  // would leave a gap or an overlap beside it, which Windows closes by moving
  // the displays beyond. The displays the command leaves alone are moved so
  // themselves, each keeping its side and the neighbour it touches, so that
  // what is asked is what Windows keeps.
  void closeGaps() {
    Arrangement& wanted = result.Wanted;
    std::set<std::size_t> moved;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const ArrangedDisplay& before = now_[i];
      const ArrangedDisplay& after = wanted[i];
      if (!before.On || !after.On || surfaceOf_.count(i) == 0 || after.X != before.X ||
          after.Y != before.Y) {
        continue;
      }
      const std::int64_t dx = after.Surface.Width - before.Surface.Width;
      const std::int64_t dy = after.Surface.Height - before.Surface.Height;
      if (dx != 0) shiftBeyond(i, true, dx, moved);
      if (dy != 0) shiftBeyond(i, false, dy, moved);
    }
  }

  // Moves the displays left alone that touch display `i`'s right (or lower)
  // edge as it was, and those beyond them, by `by`.
  void shiftBeyond(std::size_t i, bool right, std::int64_t by, std::set<std::size_t>& moved) {
    const ArrangedDisplay& edge = now_[i];
    for (std::size_t j = 0; j < now_.size(); ++j) {
      const ArrangedDisplay& other = now_[j];
      if (j == i || !other.On || surfaceOf_.count(j) != 0 || moved.count(j) != 0 ||
          other.Source == edge.Source) {
        continue;
      }
      const bool touches = right ? other.X == edge.X + edge.Surface.Width &&
                                       other.Y < edge.Y + edge.Surface.Height &&
                                       edge.Y < other.Y + other.Surface.Height
                                 : other.Y == edge.Y + edge.Surface.Height &&
                                       other.X < edge.X + edge.Surface.Width &&
                                       edge.X < other.X + other.Surface.Width;
      if (!touches) continue;
      moved.insert(j);
      for (ArrangedDisplay& display : result.Wanted) {
        if (display.On && display.Source == other.Source) (right ? display.X : display.Y) += by;
      }
      shiftBeyond(j, right, by, moved);
    }
  }

  // Whether every display of `members` can show `source`: it is one of its
  // graphics card's.
  bool allCanShow(const std::vector<Match>& members, std::int64_t source) const {
    return std::all_of(members.begin(), members.end(), [&](const Match& match) {
      const std::vector<std::int64_t>& offered = now_[match.display].Sources;
      return offered.empty() || std::count(offered.begin(), offered.end(), source) != 0;
    });
  }

  // The source each on surface shows: a surface keeps the one its displays
  // share now when no display outside it holds that one and all of them can
  // show it; otherwise it takes, among the sources of its displays' graphics
  // card, the one its first display's Display ID names when free, else the
  // lowest free one. Displays of different cards cannot share one.
  void chooseSources() {
    std::set<std::int64_t> held;
    for (std::size_t i = 0; i < result.Wanted.size(); ++i) {
      if (result.Wanted[i].On && surfaceOf_.count(i) == 0) held.insert(result.Wanted[i].Source);
    }
    for (std::size_t index = 0; index < requests_.size(); ++index) {
      const std::vector<Match> members = membersOf(index);
      if (members.empty()) continue;
      if (!oneCard(members)) {
        std::vector<std::string> names;
        for (const Match& match : members) names.push_back(now_[match.display].Name);
        result.Refusals.push_back(namesJoined(names) +
                                  " are on different graphics cards and cannot show one picture");
        refusedMirrors_.insert(index);
        continue;
      }
      std::optional<std::int64_t> source;
      for (const Match& match : members) {
        const ArrangedDisplay& before = now_[match.display];
        if (before.On && held.count(before.Source) == 0 && allCanShow(members, before.Source)) {
          source = before.Source;
          break;
        }
      }
      if (!source) source = freeSource(members, held);
      held.insert(*source);
      std::vector<std::size_t> shown;
      for (const Match& match : members) {
        result.Wanted[match.display].Source = *source;
        shown.push_back(match.display);
      }
      if (shown.size() > 1) result.Mirrors.push_back(std::move(shown));
    }
  }

  // Whether some source is one every display of `members` can show.
  bool oneCard(const std::vector<Match>& members) const {
    for (std::size_t i = 0; i <= sources_.Names.size(); ++i) {
      if (allCanShow(members, static_cast<std::int64_t>(i))) return true;
    }
    return false;
  }

  std::int64_t freeSource(const std::vector<Match>& members,
                          const std::set<std::int64_t>& held) const {
    const std::string named = deviceNameNamedBy(now_[members.front().display].ID);
    const std::vector<std::string>& names = sources_.Names;
    const auto usable = [&](std::size_t i) {
      const auto source = static_cast<std::int64_t>(i);
      return held.count(source) == 0 && allCanShow(members, source);
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == named && usable(i)) return static_cast<std::int64_t>(i);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (usable(i)) return static_cast<std::int64_t>(i);
    }
    // More surfaces than sources: the system refuses it, and says so.
    return static_cast<std::int64_t>(names.size());
  }

  void chooseMain() {
    Arrangement& wanted = result.Wanted;
    // An origin off the desktop is refused; shifting by it could overflow.
    for (const SurfaceRequest& request : requests_) {
      if (!onDesktop(request.x) || !onDesktop(request.y)) return;
    }
    const auto atOrigin = [](const ArrangedDisplay& d) { return d.On && d.X == 0 && d.Y == 0; };
    if (std::none_of(wanted.begin(), wanted.end(), atOrigin)) {
      const ArrangedDisplay* anchor = nullptr;
      for (const ArrangedDisplay& display : wanted) {
        if (display.On && display.Main) anchor = &display;
      }
      if (anchor == nullptr) anchor = firstPlaced();
      if (anchor != nullptr) {
        const std::int64_t dx = anchor->X;
        const std::int64_t dy = anchor->Y;
        for (ArrangedDisplay& display : wanted) {
          if (!display.On) continue;
          display.X -= dx;
          display.Y -= dy;
        }
      }
    }
    for (ArrangedDisplay& display : wanted) display.Main = atOrigin(display);
  }

  const ArrangedDisplay* firstPlaced() const {
    for (std::size_t index = 0; index < requests_.size(); ++index) {
      const std::vector<Match> members = membersOf(index);
      if (!members.empty()) return &result.Wanted[members.front().display];
    }
    for (const ArrangedDisplay& display : result.Wanted) {
      if (display.On) return &display;
    }
    return nullptr;
  }

  void refuseWhatCannotBe(const std::vector<Segment>& segments) {
    for (const Segment& segment : segments) {
      // A switched-off segment's origin is not used.
      if (!segment.SwitchedOff && !(onDesktop(segment.OriginX) && onDesktop(segment.OriginY))) {
        result.Refusals.push_back("origin " + place(segment.OriginX, segment.OriginY) +
                                  " lies outside the desktop's -32768..32767");
      }
    }
    const Arrangement& wanted = result.Wanted;
    if (std::none_of(wanted.begin(), wanted.end(),
                     [](const ArrangedDisplay& display) { return display.On; })) {
      result.Refusals.push_back("the command would leave no display on");
    }
    refuseOverlaps();
  }

  // Surfaces of two sources may touch but not overlap; each pair is named
  // once, by the first display of each.
  void refuseOverlaps() {
    const Arrangement& wanted = result.Wanted;
    std::set<std::int64_t> seenSources;
    std::vector<const ArrangedDisplay*> surfaces;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const ArrangedDisplay& display = wanted[i];
      // A surface off the desktop is refused already; its edges may not fit
      // in 64 bits. A mirror refused for its graphics cards has no surface.
      const auto request = surfaceOf_.find(i);
      if (request != surfaceOf_.end() && refusedMirrors_.count(request->second)) continue;
      if (display.On && onDesktop(display.X) && onDesktop(display.Y) &&
          seenSources.insert(display.Source).second) {
        surfaces.push_back(&display);
      }
    }
    for (std::size_t j = 0; j < surfaces.size(); ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        const ArrangedDisplay& a = *surfaces[i];
        const ArrangedDisplay& b = *surfaces[j];
        if (a.X < b.X + b.Surface.Width && b.X < a.X + a.Surface.Width &&
            a.Y < b.Y + b.Surface.Height && b.Y < a.Y + a.Surface.Height) {
          result.Refusals.push_back(b.Name + " at " + place(b.X, b.Y) + " would overlap " + a.Name);
        }
      }
    }
  }

  const Arrangement& now_;
  const SourceNames& sources_;
  std::vector<SurfaceRequest> requests_;
  std::set<std::size_t> refusedMirrors_;  // requests whose displays share no source
  // The request whose surface a display shows: the last segment naming it.
  std::map<std::size_t, std::size_t> surfaceOf_;
};

}  // namespace

MemberMatcher::MemberMatcher(const Arrangement& now, const std::vector<Segment>& segments,
                             const MonitorsSeen& seen) {
  for (std::size_t i = 0; i < now.size(); ++i) {
    byName_[now[i].ID] = {i};
    byName_[now[i].DeviceName] = {i};
  }
  for (const Segment& segment : segments) {
    for (const std::string& member : segment.Members) {
      if (byName_.count(member)) continue;
      if (const std::optional<std::size_t> found = monitorMeant(member, now, seen)) {
        byName_[member] = {*found};
      }
    }
  }
}

std::optional<MemberMatcher::Match> MemberMatcher::match(const std::string& member) const {
  const auto found = byName_.find(member);
  if (found == byName_.end()) return std::nullopt;
  return found->second;
}

void noteOnce(std::vector<std::string>& members, const std::string& member) {
  if (std::find(members.begin(), members.end(), member) == members.end()) members.push_back(member);
}

std::string namesJoined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

RequestedArrangement resolveSegments(const std::vector<Segment>& segments, const Arrangement& now,
                                     const SourceNames& sources, const MonitorsSeen& seen) {
  const MemberMatcher matcher(now, segments, seen);
  Resolution resolution(now, sources);
  for (const Segment& segment : segments) {
    SurfaceRequest request{{}, segment.OriginX, segment.OriginY, &segment};
    for (const std::string& member : segment.Members) {
      const std::optional<Match> match = matcher.match(member);
      if (!match) {
        // A segment without "id:" names no display to miss.
        if (!member.empty()) noteOnce(resolution.result.NotConnected, member);
        continue;
      }
      if (segment.SwitchedOff) {
        resolution.switchOff(*match);
        continue;
      }
      const bool repeated =
          std::any_of(request.displays.begin(), request.displays.end(),
                      [&](const Match& earlier) { return earlier.display == match->display; });
      if (!repeated) request.displays.push_back(*match);
    }
    if (!segment.SwitchedOff) resolution.placeSurface(request);
  }
  resolution.finish(segments);
  return std::move(resolution.result);
}

RequestedArrangement requestedByCommand(const ParsedCommand& command, const Arrangement& now,
                                        const SourceNames& sources, const MonitorsSeen& seen,
                                        const AliasMap& aliases) {
  const std::vector<Segment>& segments = command.Segments;
  if (segments.empty()) {
    RequestedArrangement refused;
    refused.Wanted = now;
    refused.Refusals.push_back(commandNamesNoDisplay(command.Text));
    return refused;
  }
  RequestedArrangement requested = resolveSegments(segments, now, sources, seen);
  const MemberMatcher matcher(now, segments, seen);
  const bool anyFound = std::any_of(segments.begin(), segments.end(), [&](const Segment& segment) {
    return std::any_of(
        segment.Members.begin(), segment.Members.end(),
        [&](const std::string& member) { return matcher.match(member).has_value(); });
  });
  if (!anyFound) {
    requested.Refusals.insert(
        requested.Refusals.begin(),
        requested.NotConnected.empty()
            ? commandNamesNoDisplay(command.Text)
            : noneConnected(notConnectedNames(requested.NotConnected, aliases, seen)));
  }
  return requested;
}

std::string commandNamesNoDisplay(std::string_view command) {
  return "the command names no display: \"" + std::string(command) + "\"";
}

std::string noneConnected(const std::vector<std::string>& members) {
  std::string text = "none of the displays this preset names is connected: ";
  for (std::size_t i = 0; i < members.size(); ++i) text += (i == 0 ? "" : ", ") + members[i];
  return text;
}

}  // namespace tessaview
