/*
 * Tests Rollback, a guard that runs its action when destroyed but only if it is enabled at that
 * moment, and RollbackStack, which owns Rollbacks and runs the enabled ones newest first. Journal
 * hands out actions that append their name to runs, so each test can check which actions ran and
 * in what order. Throwing actions check that an exception from an undo step is contained and does
 * not stop the others.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/common/rollback.h"

namespace {

using Platforms::MacOsX::Installer::Rollback;
using Platforms::MacOsX::Installer::RollbackStack;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records which actions ran, in order.
class Journal {
public:
    std::function<void()> Action(const std::string& name)
    {
        // The lambda captures this, so the Journal must outlive every Rollback holding the action;
        // each test declares it before the scope that destroys the guards.
        return [this, name] { runs.push_back(name); };
    }
    std::function<void()> Throwing(const std::string& name)
    {
        // The name is recorded before the throw, so a throwing run still shows up in runs.
        return [this, name] {
            runs.push_back(name);
            throw std::runtime_error("undo failed");
        };
    }

    std::vector<std::string> runs;
};

TEST(RollbackTest, RunsOnDestructionOnlyWhenEnabledThen)
{
    Journal journal;
    {
        Rollback disabled(journal.Action("disabled"), false);
        Rollback enabled(journal.Action("enabled"), true);
        Rollback reEnabled(journal.Action("re-enabled"), false);
        reEnabled.Enable();
        Rollback switchedOff(journal.Action("switched off"), true);
        switchedOff.SetEnabled(true);
        switchedOff.Disable();
        Rollback setOn(journal.Action("set on"), false);
        setOn.SetEnabled(true);
        // A null action that is enabled must be destroyed without effect or crash.
        Rollback empty(nullptr, true);
    }
    // Locals are destroyed in reverse order of declaration, which gives "set on", then
    // "re-enabled", then "enabled". The "disabled", "switched off" and "empty" guards add nothing.
    EXPECT_THAT(journal.runs, ElementsAre("set on", "re-enabled", "enabled"));
}

TEST(RollbackTest, ThrowingActionIsSwallowed)
{
    Journal journal;
    // The exception is raised inside the destructor and must not escape it; runs proves the action
    // really did run.
    EXPECT_NO_THROW({ Rollback rollback(journal.Throwing("throws"), true); });
    EXPECT_THAT(journal.runs, ElementsAre("throws"));
}

TEST(RollbackTest, MoveLeavesSourceWithoutAction)
{
    Journal journal;
    {
        Rollback source(journal.Action("moved"), true);
        Rollback target(std::move(source));
        // The moved-from source has no action left, so enabling it runs nothing, and "moved" runs
        // once, from target.
        source.Enable();
    }
    EXPECT_THAT(journal.runs, ElementsAre("moved"));
}

TEST(RollbackTest, MoveAssignmentDropsOldActionWithoutRunningIt)
{
    Journal journal;
    {
        Rollback target(journal.Action("dropped"), true);
        Rollback source(journal.Action("taken"), false);
        // Move assignment takes both the action and the enabled flag from source. The action
        // "dropped" is discarded without running, as the empty journal checks at once.
        target = std::move(source);
        EXPECT_THAT(journal.runs, IsEmpty());
        // Source lost its action in the move, so enabling it has no effect at destruction.
        source.Enable();
        target.Enable();  // the flag came from the source: disabled
    }
    EXPECT_THAT(journal.runs, ElementsAre("taken"));
}

TEST(RollbackTest, SelfMoveAssignmentKeepsAction)
{
    Journal journal;
    {
        Rollback rollback(journal.Action("self"), true);
        Rollback& alias = rollback;
        // Self-move through an alias must keep the action, so "self" still runs once at scope end.
        rollback = std::move(alias);
    }
    EXPECT_THAT(journal.runs, ElementsAre("self"));
}

TEST(RollbackStackTest, RunsEnabledNewestFirst)
{
    Journal journal;
    {
        RollbackStack stack;
        EXPECT_TRUE(stack.IsEmpty());
        stack.Push(Rollback(journal.Action("A"), true));
        stack.Push(Rollback(journal.Action("B"), false));
        stack.Push(Rollback(journal.Action("C"), true));
        EXPECT_FALSE(stack.IsEmpty());
    }
    // B was pushed disabled and is skipped. The others run newest first: C, then A.
    EXPECT_THAT(journal.runs, ElementsAre("C", "A"));
}

TEST(RollbackStackTest, CommandPatternEnablesOnlyCompletedSteps)
{
    Journal journal;
    {
        RollbackStack stack;
        stack.Push(Rollback(journal.Action("A"), false));
        stack.Push(Rollback(journal.Action("B"), false));
        // Top gives a reference to the newest entry, so enabling it marks only the step that has
        // finished. This is the intended pattern: push a disabled undo before a step and enable it
        // once the step succeeds.
        stack.Top().Enable();
    }
    EXPECT_THAT(journal.runs, ElementsAre("B"));
}

TEST(RollbackStackTest, DisableAllRunsNothing)
{
    Journal journal;
    {
        RollbackStack stack;
        stack.Push(Rollback(journal.Action("A"), true));
        stack.Push(Rollback(journal.Action("B"), true));
        stack.DisableAll();
        // DisableAll keeps the entries and only turns each one off, so the stack is still not
        // empty.
        EXPECT_FALSE(stack.IsEmpty());
    }
    EXPECT_THAT(journal.runs, IsEmpty());
}

TEST(RollbackStackTest, PopRunsNewestOnlyWhenEnabled)
{
    Journal journal;
    RollbackStack stack;
    stack.Push(Rollback(journal.Action("A"), true));
    stack.Push(Rollback(journal.Action("B"), false));
    stack.Push(Rollback(journal.Action("C"), true));

    // Pop removes the newest entry and runs it if enabled. Here C runs, then the disabled B is
    // dropped silently, and Clear runs what is left (A) and empties the stack.
    stack.Pop();
    EXPECT_THAT(journal.runs, ElementsAre("C"));
    stack.Pop();
    EXPECT_THAT(journal.runs, ElementsAre("C"));
    stack.Clear();
    EXPECT_THAT(journal.runs, ElementsAre("C", "A"));
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(RollbackStackTest, PushMovesOutOfTheArgument)
{
    Journal journal;
    {
        RollbackStack stack;
        Rollback rollback(journal.Action("once"), true);
        stack.Push(std::move(rollback));
        // Push moved out of rollback, so the local left at scope end has no action and "once" is
        // not run a second time.
        stack.Clear();
        EXPECT_THAT(journal.runs, ElementsAre("once"));
    }
    EXPECT_THAT(journal.runs, ElementsAre("once"));
}

TEST(RollbackStackTest, ThrowingActionDoesNotStopTheOthers)
{
    Journal journal;
    {
        RollbackStack stack;
        stack.Push(Rollback(journal.Action("A"), true));
        stack.Push(Rollback(journal.Throwing("B"), true));
        stack.Push(Rollback(journal.Action("C"), true));
    }
    // B throws, yet both C and A still run, in newest-first order.
    EXPECT_THAT(journal.runs, ElementsAre("C", "B", "A"));
}

TEST(RollbackStackTest, UnwindingRunsActionsAndLetsTheFailureGoOn)
{
    Journal journal;
    try {
        RollbackStack stack;
        stack.Push(Rollback(journal.Action("A"), true));
        stack.Push(Rollback(journal.Throwing("B"), true));
        // The stack is destroyed while this exception unwinds. If B's exception escaped a
        // destructor now, std::terminate would be called, so reaching the catch shows it was
        // contained.
        throw std::logic_error("step failed");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("step failed", e.what());
    }
    EXPECT_THAT(journal.runs, ElementsAre("B", "A"));
}

TEST(RollbackStackTest, ConstTopSeesNewest)
{
    Journal journal;
    RollbackStack stack;
    stack.Push(Rollback(journal.Action("A"), true));
    stack.Push(Rollback(journal.Action("B"), true));
    const RollbackStack& view = stack;
    // The const and non-const Top must refer to the same newest element.
    EXPECT_EQ(&stack.Top(), &view.Top());
    stack.Top().Disable();
    stack.Clear();
    EXPECT_THAT(journal.runs, ElementsAre("A"));
}

}  // namespace
