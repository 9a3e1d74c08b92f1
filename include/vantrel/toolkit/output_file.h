// Where the tool's results go: standard output ("-") or a file that is
// replaced whole or not at all.
//
//   write_output_file("model.json", text);  // model.json is the old file or the new one, never half
#ifndef VANTREL_TOOL_OUTPUT_FILE_H
#define VANTREL_TOOL_OUTPUT_FILE_H

#include <span>
#include <string>
#include <string_view>

#include "vantrel/input_error.h"

namespace vantrel::tool {

// Writes `content` to standard output for "-"; otherwise into a temporary
// file in the same folder, renamed over `path` once it is written in full.
// On failure the old file stays as it was and no temporary file remains.
// Throws input_error "cannot write PATH: REASON".
void write_output_file(const std::string& path, std::string_view content);

// Writes `text` to standard output (buffered); throws input_error
// "cannot write stdout: REASON" as soon as a write fails.
void write_stdout(std::string_view text);

// Flushes standard output; throws input_error "cannot write stdout: REASON"
// when anything written there was lost (a full disk, a closed pipe).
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

#endif  // VANTREL_TOOL_OUTPUT_FILE_H
