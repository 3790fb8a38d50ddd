// Standard output and standard error for UTF-8 text. The bytes that reach a
// file or pipe are the same on every system: UTF-8 with line feeds only. A
// console window on Windows gets the same characters.
#ifndef TESSAVIEW_BASE_CONSOLE_H_
#define TESSAVIEW_BASE_CONSOLE_H_

#include <string>
#include <string_view>

#include "src/base/unicode.h"

namespace tessaview {

// Prepares both streams for writeOutput and writeError; call once at start.
void initConsole();

// Each writes all of `text` and reports whether it got through.
bool writeOutput(std::string_view text);
bool writeError(std::string_view text);

// Each writes one message as one line: `line` with its control characters
// escaped (escapeControls), then a line feed. Every message that holds a
// value from outside the program (a name, a command, a file name, the
// system's text) goes through these.
inline bool writeOutputLine(std::string_view line) {
  return writeOutput(escapeControls(line) + "\n");
}
inline bool writeErrorLine(std::string_view line) {
  return writeError(escapeControls(line) + "\n");
}

// Ctrl+C, Ctrl+Break and closing the console window (elsewhere SIGINT,
// SIGTERM and SIGHUP, unless the process was started with them ignored) call
// `beforeEnding`, on a thread of their own, and then end the process as they
// would have. Each call adds one more; they run in the order added. The
// first call must come before the process starts any thread: elsewhere than
// on Windows, the signals are then blocked in every thread but the one that
// waits for them (and programs started later get them unblocked).
void callBeforeConsoleEnds(void (*beforeEnding)());

// How many processes share this process's console window (itself included);
// 0 without one, and always 0 on systems other than Windows.
unsigned consoleProcessCount();

// Returns once a line (Enter) or the end of standard input has been read.
void waitForEnter();

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_CONSOLE_H_
