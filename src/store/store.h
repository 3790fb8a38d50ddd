// The Store: the one in-memory home of the document, the path of its file and
// the displays connected now, shared by the command line and every request.
#ifndef TESSAVIEW_STORE_STORE_H_
#define TESSAVIEW_STORE_STORE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/env.h"
#include "src/base/status.h"
#include "src/display/connected_display.h"
#include "src/display/executor.h"
#include "src/display/monitors_seen.h"
#include "src/display/platform.h"
#include "src/store/presets.h"

namespace tessaview {

using ConnectedList = std::shared_ptr<const std::vector<ConnectedDisplay>>;

struct Store {
  // Guards Root, Connected and the file's bookkeeping below (revision,
  // fileStamp, changedFileProblem) whenever more than one task may run. Not
  // re-entrant: code holding it never calls Refresh.
  std::mutex mu;
  std::string ConfigPath;  // set once by NewStore
  PresetsRoot Root;        // always a usable document once opened
  // Replaced as a whole by each Refresh that finds it changed, never changed
  // in place, so a copy of the pointer taken under mu stays valid after the
  // lock is released.
  ConnectedList Connected = std::make_shared<const std::vector<ConnectedDisplay>>();
  Env* env = nullptr;            // reads and writes the file
  Platform* platform = nullptr;  // enumerates the displays for Refresh
  // The file at ConfigPath is not usable and still to be moved aside: Save
  // moves it before writing, and writes nothing while that fails, so its
  // content is never replaced.
  bool unusableFileToKeep = false;
  // Counts the changes of Root since opening: each Save and each reading of a
  // file changed by another program. With `opened` it names the revision.
  std::uint64_t revision = 0;
  std::chrono::system_clock::time_point opened;
  // The presets file as this store last read or wrote it; none when nothing
  // was there or it could not be examined. A file that no longer matches was
  // changed by another program.
  std::optional<FileStamp> fileStamp;
  // Why the file, changed by another program, cannot be read; empty when it
  // can. While set, Save writes nothing, so that change is never replaced
  // unseen.
  std::string changedFileProblem;
  // The bytes this instance read there, when it could read them. Only these
  // are moved aside: a file that has changed since is another instance's.
  std::optional<std::string> unusableContent;
  // Why the file could not be read, kept from the reading until it is moved.
  std::string unusableReason;
  // Tells, for the life of the process, that an unusable file was moved aside
  // and a new one started; empty when none was.
  std::string setAsideNotice;

  // What the last enumeration was made after: the count of display changes
  // (Platform::changes) and the revision whose names it gave the displays.
  std::optional<std::uint64_t> displayChangesSeen;
  std::uint64_t revisionNamed = 0;

  // The record of the monitors seen, at MonitorsPath beside the presets
  // file; replaced as a whole by each Refresh that changes it, under mu.
  std::string MonitorsPath;
  std::shared_ptr<const MonitorsSeen> Monitors = std::make_shared<const MonitorsSeen>();
  // The file there is never written over: it is a later program's (read for
  // what this one knows), or an unusable one that could not be set aside.
  bool keepMonitorsFile = false;
  // The record in memory holds more than the last write could store.
  bool monitorsUnwritten = false;
};

// Moves an unusable file of the program's to "<name>.unusable-<UTC time>"
// beside it, never over an earlier copy. With `content` known, only a file
// that still holds it is moved; `*changed` tells that the file is gone or no
// longer holds it, and then nothing is moved. `*keptAs`, when given, gets the
// new path of a file moved.
Status keepUnusableFile(Env& env, const std::string& path,
                        const std::optional<std::string>& content, bool* changed,
                        std::string* keptAs = nullptr);

// <home>/.config/lumivane/presets.json, the home being "." when unknown.
std::string configFilePath(Env& env);

// Opens the store: loads the presets file or takes and writes the starter
// document, then refreshes the connected list. Never fails.
std::unique_ptr<Store> NewStore(Env& env, Platform& platform);

// Removes the temporary files of saves cut short by a crash, then loads a
// usable document from store.ConfigPath, or takes the starter document and
// saves it: the one made from the displays connected now (starterFromDesk,
// with the record of monitors seen already loaded), else defaultVelmoSeed's.
// An unusable file is first renamed to "<name>.unusable-<UTC time>"
// beside it, so nothing of it is lost, and setAsideNotice says so; when it has
// changed since it was read (another instance starting at the same time), it
// is read again instead.
void loadOrSeed(Store& store);

// Writes the whole document atomically, creating the folder first. Called
// after every change of Root, so it counts a new revision, written or not.
// Takes no lock: the caller holds mu whenever other tasks may run. Never
// changes the document in memory, which stays current when the write fails.
// Writes nothing while changedFileProblem is set, and answers it.
Status Save(Store& store);

// Reads the presets file again when it is no longer the one this store last
// read or wrote. A usable document replaces Root; an unusable one leaves Root
// as it is and sets changedFileProblem, and nothing is renamed or written.
// Takes no lock.
void reloadIfChanged(Store& store);

// The revision of the document in memory as a text: it changes with every
// change of Root and differs from every name an earlier run gave.
std::string revisionName(const Store& store);

// <home>/.config/lumivane/monitors.json, beside the presets file.
std::string monitorsFilePath(Env& env);

// Reads the record of monitors seen from store.MonitorsPath. A missing file
// is an empty record; an unusable one is renamed like an unusable presets
// file, said in one line on standard error, and the record starts afresh.
void loadMonitors(Store& store);

// Reads the presets file again when another program changed it (see
// reloadIfChanged), rebuilds the alias map from the document and enumerates
// the displays into a new Connected list, holding mu throughout. Monitors
// new to the record, or whose Display ID, name, modes, last mode or day last
// seen changed, are noted and the record is written before it returns.
void Refresh(Store& store);

// Refresh, but the displays are enumerated only when they may have changed
// since the last enumeration (word of a change, see DisplayChanges) or the
// document that names them did; the presets file is looked at either way.
void RefreshIfChanged(Store& store);

// Refresh for an apply of `command`: the displays are read once, and the
// connected list, the record and the prepared apply (see prepareApply) all
// come from that reading.
ApplyPass RefreshForApply(Store& store, std::string_view command);

// The record the connected list was named with, for the executor and the plan.
MonitorsSeen monitorsSeenOf(Store& store);

// The alias map of a document: each space's display aliases, then its
// monitors' ID to label; later entries win.
AliasMap buildAliasMap(const PresetsRoot& root);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_STORE_H_
