/*
 * Draws a random stage for each lane at a step and answers pitch, gate and velocity queries from
 * the stage drawn. advance() stores the drawn stage in the record's lane positions; the getters
 * then look it up, the pitch by lane and the gate and velocity by lane 0. Edits from the editor
 * and from parameter changes go to the same record under moduleLock, and weights pass through its
 * rescaling rather than being assigned.
 */
#include "engine/RandomizerMidiModule.h"

#include "common/ThreadRandom.h"
#include "engine/CommonDestinations.h"
#include "engine/StagePitchUnits.h"

RandomizerMidiModule::RandomizerMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    // The order matters. The first call gives stage 0 the whole weight, the second scales it by (1
    // - 0.5) / (1 - 0) and leaves 0.5 and 0.5. The other way round, setting stage 0 to 1.0 would
    // scale stage 1 down to 0.
    data.updatePitchProbability (0, 1.0);
    data.updatePitchProbability (1, 0.5);
    data.stages[1].pitch = 12;
    data.stages[0].enabled = true;
    updateXmlState();
}

RandomizerMidiModule::~RandomizerMidiModule() = default;

void RandomizerMidiModule::setModuleType (MidiModuleType type, bool unused, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        // Compares the present role with the new one, so it has to run before the base class is
        // given the new role. No unit returned means the pitches stay as they are.
        if (const auto unit = StagePitchUnits::unitForRoleChange (moduleType, type, modifyMode))
            StagePitchUnits::convert (data.stages, *unit);
    }

    MidiModule::setModuleType (type, unused, silent);
}

void RandomizerMidiModule::setModifyMode (ModifyMode mode, bool raiseFlag, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        if (mode != modifyMode && moduleType == MidiModuleType::modify)
            StagePitchUnits::convert (data.stages, mode);
    }

    MidiModule::setModifyMode (mode, raiseFlag, silent);
}

double RandomizerMidiModule::getRelativeGateLength()
{
    // Lane 0 stands for the whole module here. A position outside the stages gives a factor of
    // 0.0.
    const auto stage = data.getStageIndex (0);
    return stage >= 0 ? data.stages[(size_t) stage].gateLength : 0.0;
}

double RandomizerMidiModule::getRelativeVelocity()
{
    const auto stage = data.getStageIndex (0);
    return stage >= 0 ? data.stages[(size_t) stage].velocity : 0.0;
}

bool RandomizerMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    return style != ModulatorProgressionStyle::none;
}

void RandomizerMidiModule::setStageEnabled (int stage, bool enabled)
{
    const juce::ScopedLock sl (moduleLock);

    if (stage >= 0 && stage < Record::numStages)
        data.stages[(size_t) stage].enabled = enabled;
}

juce::MemoryBlock RandomizerMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);
    data.writeTo (block);
    return block;
}

void RandomizerMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    // A block of another size is ignored whole, which leaves the present stages in force.
    if (block.getSize() == recordSize)
        data.readSettingsFrom (block);
}

void RandomizerMidiModule::deserializeAndUpdateState (juce::MemoryBlock block)
{
    if (block.getSize() == recordSize)
        data.readStateFrom (block);
}

juce::Array<MidiModule::ParameterDestination> RandomizerMidiModule::getParameterDestinations (bool forMidiOutput)
{
    juce::Array<ParameterDestination> destinations;
    CommonDestinations::addNoteAndSpeed (*this, forMidiOutput, destinations);

    for (int stage = 0; stage < Record::numStages; ++stage)
    {
        const auto prefix = "Step " + juce::String (stage + 1);
        // Each stage owns two ids, the odd one for pitch and the even one for weight: stage 0 has
        // 3 and 4, stage 7 has 17 and 18. applyParameterChange() undoes this arithmetic, so both
        // must change together.
        destinations.add ({ 3 + 2 * stage, prefix + " pitch" });
        destinations.add ({ 4 + 2 * stage, prefix + " probability" });
    }

    return destinations;
}

void RandomizerMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct product)
{
    if (destinationId < 0 || destinationId > 18)
        return;

    {
        const juce::ScopedLock sl (moduleLock);

        if (! CommonDestinations::applyNoteAndSpeed (*this, destinationId, value))
        {
            if (destinationId % 2 == 1)
            {
                // The value 0..1 spans one or two octaves either way: 0.5 gives 12 - 12 = 0 or 24
                // - 24 = 0, and 1.0 gives 12 or 24.
                data.stages[(size_t) ((destinationId - 3) / 2)].pitch = product == DestinationProduct::saltmere
                                                                             ? CommonDestinations::roundUp (value * 24.0f) - 12
                                                                             : CommonDestinations::roundUp (value * 48.0f) - 24;
            }
            else
            {
                // Goes through the rescaling, so one parameter moves the other weights too, and a
                // value the record refuses changes nothing.
                data.updatePitchProbability ((destinationId - 4) / 2, value);
            }
        }
    }

    refreshRequested = true;
}

std::optional<float> RandomizerMidiModule::getParameterValue (int destinationId, DestinationProduct product)
{
    if (destinationId < 0 || destinationId > 18)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    // The half range passed here must match the offsets 12 and 24 in applyParameterChange(), or a
    // value read back would set another pitch.
    return CommonDestinations::valueOfStagePair (*this, data.stages, destinationId, product == DestinationProduct::saltmere ? 12 : 24,
                                                 [] (const auto& stage) { return CommonDestinations::unit (stage.probability); });
}

double RandomizerMidiModule::getPitchInternal (int lane)
{
    const auto stage = data.getStageIndex (lane);
    return stage >= 0 ? (double) data.stages[(size_t) stage].pitch : 0.0;
}

void RandomizerMidiModule::advance (int lane)
{
    if (lane < 0 || lane >= Record::numLanes)
        return;

    // When the weights sum to less than the draw, no stage is returned and the lane stays where it
    // was.
    const auto stage = data.stageForDraw (ThreadRandom::get().nextDouble());

    if (stage >= 0)
        data.position[(size_t) lane] = stage;
}

void RandomizerMidiModule::resetSequence()
{
    // A restart keeps every lane on the stage it last drew.
}

std::unique_ptr<MidiModule> RandomizerMidiModule::getInstance()
{
    return std::make_unique<RandomizerMidiModule> (playbackInfo, StateCallback());
}

void RandomizerMidiModule::setPitchProbability (int stage, double probability, bool)
{
    {
        const juce::ScopedLock sl (moduleLock);
        data.updatePitchProbability (stage, probability);
    }

    scheduleStateChange ("Weight probability #" + juce::String (stage + 1));
}
