// The chain block: the PSM settings elements and MODULE elements of a saved state
// or preset, read as a preset load reads it (one undoable step).

#include "support/FuzzSupport.h"

#include "common/VireonCommon.h"

namespace
{
using Type = PitchSequencerManager::SequencerType;

void addModules (PitchSequencerManager& manager, std::initializer_list<Type> types)
{
    for (const auto type : types)
        manager.addSequencer (type, true);

    for (int i = 0; i < manager.getNumModules(); ++i)
    {
        auto& module = *manager.getModule (i);
        const auto roles = module.getAcceptedModuleTypes();
        module.setModuleType (roles.getLast(), false, true);

        for (const auto& destination : module.getParameterDestinations (true))
            module.applyParameterChange (destination.id, 0.6f, MidiModule::midiOutput);
    }

    FuzzSupport::playChain (manager);

    for (int i = 0; i < manager.getNumModules(); ++i)
        manager.getModule (i)->updateXmlState();
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    {
        FuzzSupport::ChainContext context;
        seeds.add ("empty", FuzzSupport::writeChainBlock (context.manager));
    }

    const std::initializer_list<Type> chains[] {
        { PitchSequencerManager::stepType, PitchSequencerManager::probabilityType, PitchSequencerManager::chordType },
        { PitchSequencerManager::morphType, PitchSequencerManager::channelType, PitchSequencerManager::limiterType },
        { PitchSequencerManager::weightType, PitchSequencerManager::sumType, PitchSequencerManager::timingType },
        { PitchSequencerManager::brownianType, PitchSequencerManager::beatType },
        { PitchSequencerManager::shiftType },
        { PitchSequencerManager::midiType },
    };

    auto number = 0;

    for (const auto& types : chains)
    {
        FuzzSupport::ChainContext context;
        auto& manager = context.manager;

        if (number % 2 == 1)
        {
            manager.setRootNote (number + 2);
            manager.setQuantizerPitches ({ 0, 3, 5, 7, 10 }, ScaleOption::scaleMinorPentatonic);
            manager.setSequenceLengthBars (2 + number);
            manager.setLooperReverse (number, VireonReverseSetting::reverseReverse, true);
            manager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);

            PitchSequencerManager::PlaybackNoteControl control;
            control.active = true;
            control.startNote = 36;
            control.stopNote = 38;
            control.controlCc = 64;
            manager.updatePlaybackNoteControl (control, false);
        }

        addModules (manager, types);
        seeds.add ("chain" + juce::String (++number), FuzzSupport::writeChainBlock (manager));
    }

    // A block written before the version key, which counted octaves from 1.
    FuzzSupport::ChainContext context;
    addModules (context.manager, { PitchSequencerManager::stepType });
    juce::XmlElement root ("ROOT");
    context.manager.writeToXml (&root);

    for (auto* child : root.getChildIterator())
    {
        if (child->getStringAttribute (VireonCommon::XML_ID_ATTR) == VireonCommon::saveStateVersionNumber)
        {
            root.removeChildElement (child, true);
            break;
        }
    }

    seeds.add ("unversioned", root.toString());
}

// Reads a chain block into a new chain and writes it again.
std::unique_ptr<juce::XmlElement> rewrite (juce::XmlElement& block)
{
    FuzzSupport::ChainContext context;
    FUZZ_CHECK (context.manager.readFromXml (&block, false));
    auto root = std::make_unique<juce::XmlElement> ("ROOT");
    context.manager.writeToXml (root.get());
    return root;
}

// What a chain holds is written so that it reads back the same: its block's text,
// read into a new chain, is written again as that read leaves it (the text is
// parsed once, for the read and to compare with).
void checkRewritesTheSame (PitchSequencerManager& manager)
{
    const auto written = juce::parseXML (FuzzSupport::writeChainBlock (manager));
    FUZZ_CHECK (written != nullptr);
    const auto rewritten = rewrite (*written);
    FuzzSupport::markScaleAsSet (*written);
    FUZZ_CHECK_SAME_XML (*rewritten, *written);
}

void runInput (const std::uint8_t* data, size_t size)
{
    const auto root = VireonCommon::parseXml (FuzzSupport::InputReader (data, size).takeRestAsText());

    if (root == nullptr)
        return;

    FuzzSupport::ChainContext context;
    auto& manager = context.manager;
    juce::UndoManager undo;
    manager.setUndoManager (&undo);

    undo.beginNewTransaction ("preset load");
    FUZZ_CHECK (manager.readFromXml (root.get(), true));

    checkRewritesTheSame (manager);

    FuzzSupport::playChain (manager);

    for (int i = 0; i < manager.getNumModules(); ++i)
        manager.getModule (i)->updateXmlState();

    checkRewritesTheSame (manager);

    // The load is one step that undoes and redoes.
    manager.withUndoHistory ([&undo] { undo.undo(); });
    FuzzSupport::playChain (manager);
    manager.withUndoHistory ([&undo] { undo.redo(); });
    FuzzSupport::playChain (manager);
    manager.setUndoManager (nullptr);
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
