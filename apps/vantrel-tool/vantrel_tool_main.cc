// vantrel-tool: decode pen strokes one at a time or in batches, score a
// labelled set, draw what the decoder saw, and fit the model's settings.
#include "tool_cli.h"

int main(int argc, char** argv) { return vantrel::tool::run_tool(argc, argv); }
