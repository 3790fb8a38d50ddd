// The Store: the one in-memory home of the document, the path of its file and
// the displays connected now, shared by the command line and every request.
#ifndef TESSAVIEW_STORE_STORE_H_
#define TESSAVIEW_STORE_STORE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "windows/base/env.h"
#include "windows/base/status.h"
#include "windows/display/connected_display.h"
#include "windows/display/platform.h"
#include "windows/store/presets.h"

namespace tessaview {

using ConnectedList = std::shared_ptr<const std::vector<ConnectedDisplay>>;

struct Store {
  // Guards Root and Connected whenever more than one task may run. Not
  // re-entrant: code holding it never calls Refresh.
  std::mutex mu;
  std::string ConfigPath;  // set once by NewStore
  PresetsRoot Root;        // always a usable document once opened
  // Replaced as a whole by each Refresh, never changed in place, so a copy of
  // the pointer taken under mu stays valid after the lock is released.
  ConnectedList Connected = std::make_shared<const std::vector<ConnectedDisplay>>();
  Env* env = nullptr;            // reads and writes the file
  Platform* platform = nullptr;  // enumerates the displays for Refresh
  // The file at ConfigPath is not usable and still to be moved aside: Save
  // moves it before writing, and writes nothing while that fails, so its
  // content is never replaced.
  bool unusableFileToKeep = false;
  // The bytes this instance read there, when it could read them. Only these
  // are moved aside: a file that has changed since is another instance's.
  std::optional<std::string> unusableContent;
};

// <home>/.config/lumivane/presets.json, the home being "." when unknown.
std::string configFilePath(Env& env);

// Opens the store: loads the presets file or takes and writes the starter
// document, then refreshes the connected list. Never fails.
std::unique_ptr<Store> NewStore(Env& env, Platform& platform);

// Removes the temporary files of saves cut short by a crash, then loads a
// usable document from store.ConfigPath, or takes the starter document and
// saves it. An unusable file is first renamed to "<name>.unusable-<UTC time>"
// beside it, so nothing of it is lost; when it has changed since it was read
// (another instance starting at the same time), it is read again instead.
void loadOrSeed(Store& store);

// Writes the whole document atomically, creating the folder first. Takes no
// lock: the caller holds mu whenever other tasks may run. Never changes the
// document in memory, which stays current when the write fails.
Status Save(Store& store);

// Rebuilds the alias map from the document and enumerates the displays into a
// new Connected list, holding mu throughout.
void Refresh(Store& store);

// The alias map of a document: each space's display aliases, then its
// monitors' ID to label; later entries win.
AliasMap buildAliasMap(const PresetsRoot& root);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_STORE_H_
