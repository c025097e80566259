#include "installer/common/rollback.h"

#include <utility>

namespace Platforms {
namespace MacOsX {
namespace Installer {

Rollback::Rollback(std::function<void()> action, bool enabled)
    : action_(std::move(action)), enabled_(enabled)
{
}

Rollback::Rollback(Rollback&& other) noexcept
    : action_(std::exchange(other.action_, nullptr)), enabled_(other.enabled_)
{
}

Rollback& Rollback::operator=(Rollback&& other) noexcept
{
    if (this != &other) {
        action_ = std::exchange(other.action_, nullptr);
        enabled_ = other.enabled_;
    }
    return *this;
}

Rollback::~Rollback()
{
    if (enabled_ && action_) {
        try {
            action_();
        } catch (...) {
            // Undo runs while another failure may be propagating; it must not end the program.
        }
    }
}

void Rollback::Enable()
{
    enabled_ = true;
}

void Rollback::Disable()
{
    enabled_ = false;
}

void Rollback::SetEnabled(bool enabled)
{
    enabled_ = enabled;
}

RollbackStack::~RollbackStack()
{
    Clear();
}

void RollbackStack::Push(Rollback&& rollback)
{
    rollbacks_.push_back(std::make_unique<Rollback>(std::move(rollback)));
}

Rollback& RollbackStack::Top()
{
    return *rollbacks_.back();
}

const Rollback& RollbackStack::Top() const
{
    return *rollbacks_.back();
}

void RollbackStack::Pop()
{
    // Unlink first, so the action runs on a stack that no longer holds it.
    std::unique_ptr<Rollback> newest = std::move(rollbacks_.back());
    rollbacks_.pop_back();
}

bool RollbackStack::IsEmpty() const
{
    return rollbacks_.empty();
}

void RollbackStack::Clear()
{
    while (!rollbacks_.empty()) {
        Pop();
    }
}

void RollbackStack::DisableAll()
{
    for (auto& rollback : rollbacks_) {
        rollback->Disable();
    }
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
