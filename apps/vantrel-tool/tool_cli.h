// The vantrel-tool command line as a function: declares the subcommands,
// parses, and runs the chosen one, turning every failure into one
// "vantrel-tool: ..." line and an exit status.
#ifndef VANTREL_TOOL_TOOL_CLI_H
#define VANTREL_TOOL_TOOL_CLI_H

namespace vantrel::tool {

// 0 on success, 1 when the run failed, 2 for a command line it cannot parse.
int run_tool(int argc, char** argv);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_TOOL_CLI_H
