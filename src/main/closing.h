// What the program does before its console window may close.
#ifndef TESSAVIEW_MAIN_CLOSING_H_
#define TESSAVIEW_MAIN_CLOSING_H_

namespace tessaview {

// Started from Explorer, the program has a console window of its own that
// closes with it, taking the error line along: when serve mode could not
// start and no other process shares the console, the user is asked to press
// Enter first. Run from a terminal, the terminal's shell shares the console.
bool pauseBeforeClosing(bool serveStarted, unsigned consoleProcesses);

}  // namespace tessaview

#endif  // TESSAVIEW_MAIN_CLOSING_H_
