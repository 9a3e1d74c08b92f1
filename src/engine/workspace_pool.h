// Workspaces between calls (kept_rows, streamed_passes), one per decode in
// flight: a decode takes one (or makes one) and gives it back.
#ifndef VANTREL_WORKSPACE_POOL_H
#define VANTREL_WORKSPACE_POOL_H

#include <memory>
#include <mutex>
#include <vector>

#include "vantrel/available_cores.h"

namespace vantrel {

template <class Workspace>
class workspace_pool {
 public:
  std::unique_ptr<Workspace> take() {
    const std::lock_guard lock(mutex_);
    if (idle_.empty()) return nullptr;
    std::unique_ptr<Workspace> rows = std::move(idle_.back());
    idle_.pop_back();
    return rows;
  }
  void give(std::unique_ptr<Workspace> rows) {
    const std::lock_guard lock(mutex_);
    if (static_cast<int>(idle_.size()) < kept_) idle_.push_back(std::move(rows));
  }

 private:
  const int kept_ = available_cores();  // at most one idle per core: more never decode at once
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;
};

template <class Workspace>
class workspace_lease {
 public:
  // Made from `args` when the pool has none idle.
  template <class... Args>
  explicit workspace_lease(workspace_pool<Workspace>& pool, const Args&... args) : pool_(pool), rows_(pool.take()) {
    if (rows_ == nullptr) rows_ = std::make_unique<Workspace>(args...);
  }
  ~workspace_lease() { pool_.give(std::move(rows_)); }
  workspace_lease(const workspace_lease&) = delete;
  workspace_lease& operator=(const workspace_lease&) = delete;
  Workspace* operator->() const { return rows_.get(); }

 private:
  workspace_pool<Workspace>& pool_;
  std::unique_ptr<Workspace> rows_;
};

}  // namespace vantrel

#endif  // VANTREL_WORKSPACE_POOL_H
