// vantrel DICT DATA [-v]: the most probable word of one stroke, and a label
// per sample.
#include <csignal>
#include <cstdio>

#include "driver.h"

int main(int argc, char** argv) {
  // A reader that has gone away makes the write fail with EPIPE, which the
  // run reports on stderr with status 1, rather than killing it unannounced.
  std::signal(SIGPIPE, SIG_IGN);
  return vantrel::run_vantrel(argc, argv, stdout, stderr);
}
