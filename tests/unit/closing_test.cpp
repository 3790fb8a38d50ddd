#include "src/main/closing.h"

#include <gtest/gtest.h>

namespace tessaview {
namespace {

TEST(PauseBeforeClosingTest, OnlyAFailedStartOnAConsoleOfItsOwnWaits) {
  struct Case {
    bool serveStarted;
    unsigned consoleProcesses;
    bool pause;
  } cases[] = {
      {false, 1, true},   // double-clicked in Explorer, port taken
      {false, 2, false},  // from a terminal: its shell shares the console
      {false, 0, false},  // no console: output goes to files or pipes
      {true, 1, false},   // stopped serving after it had started
      {true, 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pauseBeforeClosing(c.serveStarted, c.consoleProcesses), c.pause)
        << c.serveStarted << " " << c.consoleProcesses;
  }
}

}  // namespace
}  // namespace tessaview
