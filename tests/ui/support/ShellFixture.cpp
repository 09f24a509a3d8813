/*
 * Points the application data folder at the test's own before the processor member is built, and
 * clears that setting only once the processor is gone. The link is configured on the finished
 * processor, and shells are then made from its parts.
 */
#include "support/ShellFixture.h"

#include "plugin/FileManager.h"

#include <cstdlib>

ShellFixture::ShellFixture()
{
    configure (processor.communicationManager.ipcManager);
}

ShellFixture::~ShellFixture() = default;

ShellFixture::Outside::Outside (const juce::File& appData)
{
    FileManager::setApplicationDataFolder (appData);
    // The final 0 keeps a value already in the environment, and the variable stays set after the
    // fixture is gone.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
}

ShellFixture::Outside::~Outside()
{
    FileManager::setApplicationDataFolder ({});
}

void ShellFixture::prepare()
{
    processor.prepareToPlay (48000.0, 512);
}

::testing::AssertionResult ShellFixture::link (TestSiblingProcess& sibling, int id)
{
    return linkToSibling (processor.communicationManager, sibling, id);
}

std::unique_ptr<ResizableComponent> ShellFixture::makeShell()
{
    return std::make_unique<ResizableComponent> (processor, processor.parameters, processor.undoManager,
                                                 processor.communicationManager, processor.sequencerManager);
}

std::unique_ptr<ResizableComponent> ShellFixture::makeStillShell()
{
    auto shell = makeShell();
    shell->stopTimer();
    return shell;
}
