// One subcommand of vantrel-tool: it declares its own options on the
// command line and runs its recipe once they are parsed.
#ifndef VANTREL_TOOL_SUBCOMMAND_H
#define VANTREL_TOOL_SUBCOMMAND_H

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace vantrel::tool {

class subcommand {
 public:
  explicit subcommand(CLI::App* command) : command_(command) {}
  virtual ~subcommand() = default;
  subcommand(const subcommand&) = delete;
  subcommand& operator=(const subcommand&) = delete;

  bool chosen() const { return command_->parsed(); }
  // Returns the exit status; errors that end the run are thrown.
  virtual int run() = 0;

 private:
  CLI::App* command_;
};

// Each adds its subcommand to `tool` and returns what runs it.
std::unique_ptr<subcommand> add_decode_command(CLI::App& tool);
std::unique_ptr<subcommand> add_batch_command(CLI::App& tool);
std::unique_ptr<subcommand> add_eval_command(CLI::App& tool);
std::unique_ptr<subcommand> add_render_command(CLI::App& tool);
std::unique_ptr<subcommand> add_fit_command(CLI::App& tool);
std::unique_ptr<subcommand> add_serve_command(CLI::App& tool);
std::unique_ptr<subcommand> add_train_command(CLI::App& tool);

// "vantrel-tool: MESSAGE" on stderr.
void report(const std::string& message);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_SUBCOMMAND_H
