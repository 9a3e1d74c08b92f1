// Where the tool's results go: standard output ("-") or a file that is
// replaced whole or not at all.
//
//   write_output_file("model.json", text);  // model.json is the old file or the new one, never half
#ifndef VANTREL_TOOL_OUTPUT_FILE_H
#define VANTREL_TOOL_OUTPUT_FILE_H

#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// Writes `content` to standard output for "-"; otherwise into a temporary
// file in the same folder, renamed over `path` once it is written in full.
// On failure the old file stays as it was and no temporary file remains.
// Throws input_error "cannot write PATH: REASON".
void write_output_file(const std::string& path, std::string_view content);

// Thrown when standard output's reader has gone (a closed pipe, as after
// `| head -1`): the run stops quietly, as nobody reads what follows.
class stdout_closed : public std::exception {
 public:
  const char* what() const noexcept override { return "standard output was closed"; }
};

// Writes `text` to standard output (buffered); throws stdout_closed when
// the reader has gone, input_error "cannot write stdout: REASON" when a
// write fails otherwise.
void write_stdout(std::string_view text);

// Flushes standard output; throws as write_stdout does when anything
// written there was lost (a full disk, a closed pipe).
void check_stdout(const std::string& what = "stdout");

// Fails at once, before a long run, when `path` cannot be written: a
// folder, or in a folder that is missing or not writable. Creates nothing.
void check_output_writable(const std::string& path);

// Refuses an output that is one of the inputs (the same file through any
// path or link), as "the output OUT is the input IN".
void refuse_output_onto_inputs(const std::string& output, std::span<const std::string> inputs);

// Removes the temporary file being written, if any; safe to call from a
// signal handler, so that an interrupted write leaves nothing behind.
void remove_pending_output() noexcept;

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_OUTPUT_FILE_H
