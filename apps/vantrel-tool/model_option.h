// --model FILE on the command line: the model file's settings fill every
// setting the command line leaves unset.
#ifndef VANTREL_TOOL_MODEL_OPTION_H
#define VANTREL_TOOL_MODEL_OPTION_H

#include <CLI/CLI.hpp>

#include "commands.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

// Adds --model FILE to a command that has the options of common_options.
void add_model_option(CLI::App& command, common_options& common);

// After parsing: reads the model file, if one was given, into the settings
// not given on the command line. Throws input_error for a bad model file.
void apply_model_file(const CLI::App& command, common_options& common);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_MODEL_OPTION_H
