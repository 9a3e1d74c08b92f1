// vantrel DICT DATA [-v]: the most probable word of one stroke, and a label
// per sample.
#include <cstdio>

#include "driver.h"

int main(int argc, char** argv) { return vantrel::run_vantrel(argc, argv, stdout, stderr); }
