// An undo owned like a handle: the action runs once when the guard leaves its
// scope, unless dismissed first (the change is to stay). Move-only.
#pragma once
#include <utility>

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ScopeExit(ScopeExit&& other) noexcept : action_(std::move(other.action_)), armed_(std::exchange(other.armed_, false)) {}
  ScopeExit& operator=(ScopeExit&&) = delete;
  void dismiss() noexcept { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

template <typename Action>
ScopeExit<Action> onScopeExit(Action action) {
  return ScopeExit<Action>(std::move(action));
}
