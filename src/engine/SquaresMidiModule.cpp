/*
 * Plays the sum of a SquareSums record as a module's pitch, with the mean factors of its "on"
 * stages as gate length and velocity. advance moves the waves and getPitchInternal reads their
 * sum, so the lanes share one result instead of holding separate sequences. Edits from parameters,
 * role and unit changes take moduleLock around the record, because the stepping state sits beside
 * the settings. Serialized blocks restore either the settings or the running state.
 */
#include "engine/SquaresMidiModule.h"

#include "engine/CommonDestinations.h"
#include "engine/StagePitchUnits.h"

SquaresMidiModule::SquaresMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    updateXmlState();
}

SquaresMidiModule::~SquaresMidiModule() = default;

void SquaresMidiModule::setModuleType (MidiModuleType type, bool unused, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        // This must come before the base call, while moduleType still holds the old role. In
        // scalar mode, generate to modify converts to degrees and modify to generate converts
        // back; in semitones nothing changes.
        if (const auto unit = StagePitchUnits::unitForRoleChange (moduleType, type, modifyMode))
            StagePitchUnits::convert (data.stages, *unit);
    }

    MidiModule::setModuleType (type, unused, silent);
}

void SquaresMidiModule::setModifyMode (ModifyMode mode, bool raiseFlag, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        // Converting when the mode is unchanged would shift pitches already in that unit, and
        // outside the modify role they are not kept in degrees.
        if (mode != modifyMode && moduleType == MidiModuleType::modify)
            StagePitchUnits::convert (data.stages, mode);
    }

    MidiModule::setModifyMode (mode, raiseFlag, silent);
}

double SquaresMidiModule::getRelativeGateLength() { return data.getMeanGateFactor(); }

double SquaresMidiModule::getRelativeVelocity() { return data.getMeanVelocityFactor(); }

bool SquaresMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    return style != ModulatorProgressionStyle::none;
}

juce::MemoryBlock SquaresMidiModule::serializeData()
{
    // The block is zero-filled, so the padding between fields has a fixed content.
    juce::MemoryBlock block (recordSize, true);
    data.writeTo (block);
    return block;
}

void SquaresMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    // A block of another size is ignored, since the fields are read at fixed offsets.
    if (block.getSize() == recordSize)
        data.updateSettings (Record::readFrom (block));
}

void SquaresMidiModule::deserializeAndUpdateState (juce::MemoryBlock block)
{
    if (block.getSize() != recordSize)
        return;

    const auto stored = Record::readFrom (block);

    for (size_t s = 0; s < (size_t) Record::numStages; ++s)
    {
        data.stages[s].isOn = stored.stages[s].isOn;
        // A stored counter may lie past the current period; the next countStep wraps it, so 20
        // with period 8 becomes 21 % 8 = 5.
        data.stages[s].counter = stored.stages[s].counter;
    }
}

juce::Array<MidiModule::ParameterDestination> SquaresMidiModule::getParameterDestinations (bool forMidiOutput)
{
    juce::Array<ParameterDestination> destinations;
    CommonDestinations::addNoteAndSpeed (*this, forMidiOutput, destinations);

    for (int stage = 0; stage < Record::numStages; ++stage)
    {
        const auto prefix = "Step " + juce::String (stage + 1);
        // Each stage takes an odd id for pitch and the next even id for steps, from 3 and 4 for
        // the first stage to 17 and 18 for the eighth.
        destinations.add ({ 3 + 2 * stage, prefix + " pitch" });
        destinations.add ({ 4 + 2 * stage, prefix + " steps" });
    }

    return destinations;
}

void SquaresMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct)
{
    if (destinationId < 0 || destinationId > 18)
        return;

    {
        const juce::ScopedLock sl (moduleLock);

        // Ids 0 to 2 must be consumed here: id 1 would otherwise give the stage index (1 - 3) / 2
        // = -1.
        if (! CommonDestinations::applyNoteAndSpeed (*this, destinationId, value))
        {
            // Values 0 to 1 span pitches -12 to 12 and periods 1 to 64. Id 7 is the pitch of stage
            // index 2, and value 0.5 sets it to 12 - 12 = 0.
            if (destinationId % 2 == 1)
                data.stages[(size_t) ((destinationId - 3) / 2)].pitch = CommonDestinations::roundUp (value * 24.0f) - 12;
            else
                data.setPeriod ((destinationId - 4) / 2, CommonDestinations::roundUp (value * 63.0f) + 1);
        }
    }

    refreshRequested = true;
}

std::optional<float> SquaresMidiModule::getParameterValue (int destinationId, DestinationProduct)
{
    if (destinationId < 0 || destinationId > 18)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    // The 12, 1 and 63 must match the scaling in applyParameterChange, or a value read back would
    // not set the same step.
    return CommonDestinations::valueOfStagePair (*this, data.stages, destinationId, 12,
                                                 [] (const auto& stage) { return CommonDestinations::valueOfStep (stage.period, 1, 63); });
}

double SquaresMidiModule::getPitchInternal (int) { return data.getPitchSum(); }

void SquaresMidiModule::advance (int lane)
{
    // The lane number picks the stage to count, so lane 3 steps stage index 3 alone.
    data.countStep (lane);

    // The engine steps lanes 0 to 6 only; the eighth stage counts with the last lane
    // so that its period setting takes effect.
    if (lane == numLanes - 1)
        data.countStep (Record::numStages - 1);
}

void SquaresMidiModule::resetSequence()
{
    // With all stages off the pitch sum is 0 until a stage reaches its period.
    for (auto& stage : data.stages)
    {
        stage.isOn = false;
        stage.counter = 0;
    }
}

void SquaresMidiModule::setStagePeriod (int stage, int period)
{
    edit ("Sum period #" + juce::String (stage + 1), StateChange::debounced,
          [stage, period] (MidiModule& m) { static_cast<SquaresMidiModule&> (m).data.setPeriod (stage, period); });
}

std::unique_ptr<MidiModule> SquaresMidiModule::getInstance()
{
    // The new instance starts with the default record and an empty callback, not with this
    // module's settings.
    return std::make_unique<SquaresMidiModule> (playbackInfo, StateCallback());
}
