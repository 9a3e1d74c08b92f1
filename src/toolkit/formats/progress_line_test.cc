/*
 * Checks the progress text by its numbers, and the drawing by reading back the bytes sent. A
 * pseudo-terminal stands in for a screen, because drawing is enabled only when the stream is a
 * terminal; a temporary file covers the other case.
 */
#include "vantrel/toolkit/progress_line.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vantrel::tool {
namespace {

TEST(ProgressText, ShowsDoneTotalRateAndTimeLeft) {
  EXPECT_EQ(progress_text(250, 1000, 2.0), "250/1000 strokes, 125.0/s, 0:06 left");
  // 9990 strokes left at 10 per second take 999 s, which is 16 minutes and 39 seconds.
  EXPECT_EQ(progress_text(10, 10000, 1.0), "10/10000 strokes, 10.0/s, 16:39 left");
  EXPECT_EQ(progress_text(0, 50, 0.0), "0/50 strokes, 0.0/s, -:-- left");
  EXPECT_EQ(progress_text(50, 50, 4.0), "50/50 strokes, 12.5/s, 0:00 left");
}

// On a terminal a message never lands after the progress text on its line:
// the line is cleared first. Off a terminal there is no progress text.
TEST(ProgressLine, ClearsTheDrawnLineBeforeANote) {
  int controller = -1, terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  std::FILE* out = fdopen(terminal, "w");
  ASSERT_NE(out, nullptr);
  progress_line progress(out, 10);
  progress.update(3);
  progress.note("vantrel-tool: x:2: bad");
  progress.update(4);
  // Has to come before fclose: it resets the drawn state, so the destructor at the end of the test
  // writes nothing to the closed stream.
  progress.finish();
  // Closing the terminal side lets the read loop below end once the pending bytes are drained.
  std::fclose(out);
  std::string shown;
  char buffer[512];
  for (ssize_t n; (n = read(controller, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(controller);
  const std::size_t note = shown.find("vantrel-tool: x:2: bad");
  ASSERT_NE(note, std::string::npos) << shown;
  // The clearing sequence is four bytes long, so it must stand directly before the message.
  EXPECT_EQ(shown.rfind("\r\033[K", note), note - 4) << shown;
  EXPECT_NE(shown.find("4/10 strokes", note), std::string::npos) << shown;

  std::FILE* file = std::tmpfile();
  progress_line off(file, 10);
  off.update(3);
  off.note("message");
  off.finish();
  std::rewind(file);
  char text[64] = {};
  // "message\n" is 8 bytes, so neither update() nor finish() wrote anything to the file.
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 8u);
  EXPECT_STREQ(text, "message\n");
  std::fclose(file);
}

}  // namespace
}  // namespace vantrel::tool
