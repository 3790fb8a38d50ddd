// A Wine prefix of its own for running the Windows program headless.
#ifndef TESSAVIEW_TESTS_SUPPORT_WINE_H_
#define TESSAVIEW_TESTS_SUPPORT_WINE_H_

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tessaview::testing {

// The Windows path of a file on the Linux side (Wine's drive Z: is /).
std::string windowsPath(const std::string& unixPath);

class WinePrefix {
 public:
  // Creates a fresh prefix in a temporary folder; unavailable() says why when
  // Wine cannot start at all.
  WinePrefix();
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::string& unavailable() const { return unavailable_; }
  const std::string& wine() const { return wine_; }
  const std::string& path() const { return path_; }

  // The environment of a headless run as `user`, with `extra` on top.
  EnvChanges env(const EnvChanges& extra = {}) const;
  // Runs `args` (a Windows program first) under Wine.
  RunResult run(const std::vector<std::string>& args, const EnvChanges& extra = {}) const;
  // The Linux path of the Wine user's profile folder.
  std::string profile(const std::string& user) const;
  // Starts the prefix's Wine server to stay up: a start of a program is quick
  // once it runs. The constructor does this.
  void startServer() const;
  // Ends the prefix's Wine server, so the next start reads its settings afresh.
  void stopServer() const;

  static constexpr char kUser[] = "tester";

 private:
  std::string server() const;

  TempDir dir_;
  std::string path_;
  std::string wine_;
  std::string unavailable_;
};

}  // namespace tessaview::testing

#endif  // TESSAVIEW_TESTS_SUPPORT_WINE_H_
