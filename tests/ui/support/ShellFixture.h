#pragma once

#include "plugin/PluginProcessor.h"
#include "support/LinkFixture.h"
#include "support/TestSiblingProcess.h"
#include "ui/shell/ResizableComponent.h"

#include <memory>

// A processor whose link works in this test's own folders, and editor shells
// built on it as the editor window builds them.
class ShellFixture : public LinkFixture
{
protected:
    ShellFixture();
    ~ShellFixture() override;

    // As the host's first prepareToPlay does.
    void prepare();

    // Starts the sibling and links the processor to it, as the start page does.
    ::testing::AssertionResult link (TestSiblingProcess& sibling, int id);

    std::unique_ptr<ResizableComponent> makeShell();

    // A shell whose tick runs only when the test calls it.
    std::unique_ptr<ResizableComponent> makeStillShell();

private:
    // Built before the processor and gone after it: what the processor writes
    // stays in this test's folders, and it checks for no updates.
    struct Outside
    {
        explicit Outside (const juce::File& appData);
        ~Outside();
    };

    Outside outside { appData };

protected:
    LumivaneAudioProcessor processor;
};
