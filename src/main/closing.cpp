/*
 * Decides whether to wait for Enter before the program exits.
 */
#include "src/main/closing.h"

namespace tessaview {

bool pauseBeforeClosing(bool serveStarted, unsigned consoleProcesses) {
  return !serveStarted && consoleProcesses == 1;
}

}  // namespace tessaview
