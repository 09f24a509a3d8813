/*
 * Builds shells over a processor whose module chain suits the test. The MIDI and linked builders
 * prepare the processor before making the shell, while the sibling builder changes the chain under
 * an existing shell and then initialises its home page. The accessors look up modules in the
 * chain, or editors in the page's slots under the page's lock.
 */
#include "support/HomeFixture.h"

#include <utility>

std::unique_ptr<ResizableComponent> HomeFixture::makeMidiHome (std::initializer_list<ModuleTypes::SequencerType> types)
{
    // Activating MIDI output seeds the chain with a Step module.
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    jassert (chain.getNumModules() == 1);
    auto first = true;

    // With two types, the first replaces seeded module 0 and the second is appended; an empty list
    // leaves the Step module.
    for (auto type : types)
    {
        // Not silent: the chain's tree then names the new type, and the module's
        // first declaration does not turn it back into the seeded one.
        if (std::exchange (first, false))
            chain.setSequencerTypeImpl ({ type, 0, false, {} });
        else
            chain.addSequencer (type, true);
    }

    // Cleared once the chain is complete, so a test's undo cannot take its construction apart.
    processor.undoManager.clearUndoHistory();
    return makeStillShell();
}

std::unique_ptr<ResizableComponent> HomeFixture::makeMidiPage (ModuleTypes::SequencerType type)
{
    auto shell = makeMidiHome ({ type });
    shell->homePage.refreshFromModel();
    shell->homePage.openSequencerPage (0);
    return shell;
}

std::unique_ptr<ResizableComponent> HomeFixture::makeSiblingHome (ModuleTypes::SequencerType type)
{
    auto shell = makeStillShell();
    auto& chain = processor.sequencerManager;
    chain.prepareForSibling();
    chain.clearSequencers();
    chain.addSequencer (type, true);

    shell->homePage.connectedToSaltmere();
    shell->homePage.initialize();
    shell->homePage.setVisible (true);
    return shell;
}

std::unique_ptr<ResizableComponent> HomeFixture::makeLinkedStillShell (TestSiblingProcess& sibling, int id)
{
    prepare();

    if (auto linked = link (sibling, id); ! linked)
    {
        // Records the failure without ending the test, so callers must check for null before using
        // the shell.
        ADD_FAILURE() << linked.message();
        return nullptr;
    }

    processor.connectedToClient (destinationSaltmere);
    return makeStillShell();
}

void HomeFixture::setFirstModuleType (HomePage& home, ModuleTypes::SequencerType type, std::optional<int> activeLoopers)
{
    auto& chain = processor.sequencerManager;
    chain.setSequencerTypeImpl ({ type, 0, false, {} });

    // Set before the slot is told of the change, so its new editor meets the chain at this count.
    if (activeLoopers.has_value())
        chain.setActiveLooperCount (*activeLoopers);

    home.sequencerChanged (0, true);
}

MidiModule& HomeFixture::moduleAt (int index)
{
    auto* module = processor.sequencerManager.getModule (index);
    // The index must exist: the assertion acts in debug builds only, and the reference is formed
    // regardless.
    jassert (module != nullptr);
    return *module;
}

PlaceholderSequencerComponent* HomeFixture::editorAt (HomePage& home, int index)
{
    // The lock covers the lookup only, not later use of the returned pointer. An editor of another
    // class gives null.
    const juce::ScopedLock lock (home.sequencersLock);
    return dynamic_cast<PlaceholderSequencerComponent*> (home.sequencers[index]);
}

SequencerComponent* HomeFixture::sequencerAt (HomePage& home, int index)
{
    const juce::ScopedLock lock (home.sequencersLock);
    return home.sequencers[index];
}
