#pragma once

#include <functional>
#include <list>
#include <memory>

namespace Platforms {
namespace MacOsX {
namespace Installer {

// An undo action that runs when it is destroyed, if it is enabled then.
// A failing action is dropped silently: the actions log their own failures.
class Rollback {
public:
    Rollback(std::function<void()> action, bool enabled);
    Rollback(Rollback&& other) noexcept;
    Rollback& operator=(Rollback&& other) noexcept;
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;
    ~Rollback();

    void Enable();
    void Disable();
    void SetEnabled(bool enabled);

private:
    std::function<void()> action_;
    bool enabled_;
};

// Rollbacks in the order of registration; destroyed newest first.
class RollbackStack {
public:
    RollbackStack() = default;
    RollbackStack(const RollbackStack&) = delete;
    RollbackStack& operator=(const RollbackStack&) = delete;
    ~RollbackStack();

    void Push(Rollback&& rollback);
    // Top and Pop need a non-empty stack.
    Rollback& Top();
    const Rollback& Top() const;
    void Pop();
    bool IsEmpty() const;
    void Clear();
    void DisableAll();

private:
    std::list<std::unique_ptr<Rollback>> rollbacks_;
};

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
