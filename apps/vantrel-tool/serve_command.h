// vantrel-tool serve DICT: the decoding service and its drawing page.
#ifndef VANTREL_TOOL_SERVE_COMMAND_H
#define VANTREL_TOOL_SERVE_COMMAND_H

#include <CLI/CLI.hpp>

#include "commands.h"
#include "vantrel/service/http_server.h"
#include "vantrel/service/request_handler.h"

namespace vantrel::tool {

struct serve_options {
  common_options common;
  service::server_options server;
  service::limits limits;
};

// Declares serve's own options (the common ones are added by the caller).
CLI::App* add_serve_command(CLI::App& app, serve_options& options);

// Serves until SIGTERM or SIGINT; 0 after a graceful stop.
int run_serve(const serve_options& options);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_SERVE_COMMAND_H
