/*
 * Steps up to seven lanes through a shared row of 16 stages and returns the pitch under each lane.
 * advance moves a lane, getPitchInternal reads its stage through getStageIndex, and the gate,
 * velocity and enabled queries follow lane 0 through getPosition. In the add role getPosition
 * instead reports the newest child sequence, whose settings come from copySettingsToChild.
 * Parameter changes and edits to the record run under moduleLock, shared with the audio thread.
 */
#include "engine/StepSequencerMidiModule.h"

#include "engine/CommonDestinations.h"
#include "engine/StagePitchUnits.h"

StepSequencerMidiModule::StepSequencerMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    // Called once data is built: during the base constructor the record does not exist yet and
    // virtual calls would not reach this class.
    updateXmlState();
}

StepSequencerMidiModule::~StepSequencerMidiModule() = default;

int StepSequencerMidiModule::getStageIndex (int lane) const noexcept
{
    if (lane < 0 || lane >= Record::numLanes)
        return -1;

    // The check is against the 16 array slots, not the sequence length, so it guards the indexing
    // only. Callers must test for -1; getPitchInternal turns it into pitch 0.
    const auto stage = data.position[(size_t) lane];
    return (stage >= 0 && stage < Record::numStages) ? stage : -1;
}

void StepSequencerMidiModule::setModifyMode (ModifyMode mode, bool raiseFlag, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        // The old modifyMode is needed for this test, so the conversion precedes the base call
        // that declares the new mode.
        if (mode != modifyMode && moduleType == MidiModuleType::modify)
            StagePitchUnits::convert (data.stages, mode);
    }

    MidiModule::setModifyMode (mode, raiseFlag, silent);
}

double StepSequencerMidiModule::getRelativeGateLength()
{
    // In the add role this is the newest child's stage, while the factor is still read from this
    // module's own stages; the two agree as long as the child has the same settings.
    const auto stage = getPosition (0);
    return (stage >= 0 && stage < Record::numStages) ? data.stages[(size_t) stage].gateLength : 0.0;
}

double StepSequencerMidiModule::getRelativeVelocity()
{
    const auto stage = getPosition (0);
    return (stage >= 0 && stage < Record::numStages) ? data.stages[(size_t) stage].velocity : 0.0;
}

bool StepSequencerMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    // The add role accepts the regular style alone; other roles accept anything but none.
    if (moduleType == MidiModuleType::add)
        return style == ModulatorProgressionStyle::regular;

    return style != ModulatorProgressionStyle::none;
}

int StepSequencerMidiModule::getSequenceLength() { return data.length; }

void StepSequencerMidiModule::setStageEnabled (int stage, bool enabled)
{
    if (stage >= 0 && stage < Record::numStages)
    {
        // The lock covers the flag only and is released before the change is declared.
        const juce::ScopedLock sl (moduleLock);
        data.stages[(size_t) stage].enabled = enabled;
    }

    declareStateChanged ("Step stage #" + juce::String (stage + 1) + (enabled ? " on" : " off"));
}

bool StepSequencerMidiModule::getCurrentStageEnabled()
{
    // As with gate and velocity, the position may come from a child while the flag is this
    // module's own.
    const auto stage = getPosition (0);
    return stage >= 0 && stage < Record::numStages && data.stages[(size_t) stage].enabled;
}

juce::MemoryBlock StepSequencerMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);
    data.writeTo (block);
    return block;
}

void StepSequencerMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    // updateSettings shifts each lane by the change of its start instead of restarting it:
    // position 5 with a start moved from 1 to 2 goes to 6, or to 0 if that falls outside the
    // length.
    if (block.getSize() == recordSize)
        data.updateSettings (Record::readFrom (block));
}

void StepSequencerMidiModule::deserializeAndUpdateState (juce::MemoryBlock block)
{
    if (block.getSize() != recordSize)
        return;

    // This takes the positions and the pitches of stages not locked here; the length stays, so a
    // stored position of 12 under a length of 8 is then limited to 7.
    data.updateState (Record::readFrom (block));

    // Stored positions index the stages: keep them inside the loop.
    for (auto& position : data.position)
        position = juce::jlimit (0, data.length - 1, position);
}

juce::Array<MidiModule::ParameterDestination> StepSequencerMidiModule::getParameterDestinations (bool forMidiOutput)
{
    juce::Array<ParameterDestination> destinations;
    CommonDestinations::addNoteAndSpeed (*this, forMidiOutput, destinations);

    if (forMidiOutput && moduleType == MidiModuleType::add)
        destinations.add ({ 3, "Branching probability" });

    // The length has id 20 because the 16 stage pitches fill ids 4 to 19. Ids are fixed by number,
    // so the order of adding does not matter.
    destinations.add ({ 20, "Sequence length" });

    for (int stage = 0; stage < Record::numStages; ++stage)
        destinations.add ({ 4 + stage, "Step " + juce::String (stage + 1) + " pitch" });

    return destinations;
}

void StepSequencerMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct product)
{
    // Host parameters change on the host's threads while the audio block runs.
    const juce::ScopedLock sl (moduleLock);

    switch (destinationId)
    {
        case 0:
        case 1:
        case 2:
            CommonDestinations::applyNoteAndSpeed (*this, destinationId, value);
            break;
        case 3:
            addingMode.probability = value;
            break;
        case 20:
            // Value 0 gives length 1 and value 1 gives 16; 0.5 gives 8.5, which rounds to the even
            // 8 in the default rounding mode. Shortening also pulls lanes back: from 16 to 8,
            // position 12 becomes 7.
            data.setLength (juce::jlimit (1, 16, (int) std::nearbyint (value * 15.0f + 1.0f)));
            break;
        default:
            // Returning here skips the refresh request, as an unknown id changes nothing.
            if (destinationId < 4 || destinationId > 19)
                return;

            // The product sets the span, -12 to 12 or -24 to 24, so the same value 0.75 gives 18 -
            // 12 = 6 in one and 36 - 24 = 12 in the other.
            data.stages[(size_t) (destinationId - 4)].pitch = product == DestinationProduct::saltmere
                                                                  ? CommonDestinations::roundUp (24.0f * value) - 12
                                                                  : CommonDestinations::roundUp (48.0f * value) - 24;
            break;
    }

    refreshRequested = true;
}

std::optional<float> StepSequencerMidiModule::getParameterValue (int destinationId, DestinationProduct product)
{
    const juce::ScopedLock sl (moduleLock);

    if (destinationId == 3)
        return CommonDestinations::unit (addingMode.probability);

    if (destinationId == 20)
        return CommonDestinations::valueOfStep (data.length, 1, 15);

    // The half span of 12 or 24 must follow the same product test as applyParameterChange, so that
    // a value reads back on the scale it was set with.
    if (destinationId >= 4 && destinationId <= 19)
        return CommonDestinations::valueOfPitch (data.stages[(size_t) (destinationId - 4)].pitch, product == DestinationProduct::saltmere ? 12 : 24);

    return CommonDestinations::valueOfNoteAndSpeed (*this, destinationId);
}

int StepSequencerMidiModule::getFirstPitch() { return data.stages[0].pitch; }

double StepSequencerMidiModule::getPitchInternal (int lane)
{
    const auto stage = getStageIndex (lane);
    return stage >= 0 ? (double) data.stages[(size_t) stage].pitch : 0.0;
}

void StepSequencerMidiModule::advance (int lane)
{
    if (lane < 0 || lane >= Record::numLanes)
        return;

    auto& position = data.position[(size_t) lane];
    ++position;

    // The wrap goes to stage 0, not to the lane's start: with length 8 and start 3, a lane plays 3
    // to 7 and then 0 to 7. The start counts only on a reset.
    if (position >= data.length || position < 0)
        position = 0;
}

void StepSequencerMidiModule::resetSequence()
{
    // Each lane returns to its own start, so offsets between lanes survive a reset.
    data.position = data.startPosition;
}

std::unique_ptr<MidiModule> StepSequencerMidiModule::getInstance()
{
    // Settings are copied but running positions are not: a fresh lane moves from 0 by the change
    // of its start, so a start of 3 puts it on stage 3.
    auto instance = std::make_unique<StepSequencerMidiModule> (playbackInfo, StateCallback());

    // The record is read under the module's lock: the audio thread moves its
    // positions and host parameters change it while a role change builds slots.
    instance->deserializeAndUpdateSettings (copyUnderLock ([] (MidiModule& module) { return module.serializeData(); }));
    return instance;
}

void StepSequencerMidiModule::copySettingsToChild (MidiModule& child)
{
    if (auto* step = dynamic_cast<StepSequencerMidiModule*> (&child))
        step->data.updateSettings (data);
    else
        MidiModule::copySettingsToChild (child);
}

int StepSequencerMidiModule::getPosition (int lane)
{
    // Outside the add role each lane has its own position, and a lane out of range reads as 0.
    if (moduleType != MidiModuleType::add)
        return (lane >= 0 && lane < Record::numLanes) ? data.position[(size_t) lane] : 0;

    const juce::ScopedLock sl (moduleLock);

    // The lane argument is not used here: the newest child answers with its lane 0. The lock is
    // held for as long as the child is in use, and an empty slot or a child of another type gives
    // 0.
    if (auto* newest = childSequences[newestChildIndex])
        if (auto* child = dynamic_cast<StepSequencerMidiModule*> (newest->module.get()))
            return child->getPosition (0);

    return 0;
}

void StepSequencerMidiModule::setSequenceValue (int stage, int pitch, bool silent)
{
    const juce::ScopedLock sl (moduleLock);

    if (stage >= 0 && stage < Record::numStages)
        data.stages[(size_t) stage].pitch = pitch;

    // A silent call changes the pitch without scheduling a state change.
    if (! silent)
        scheduleStateChange ("Step pitch #" + juce::String (stage + 1));
}

void StepSequencerMidiModule::setLooperPosition (int looper, int stage)
{
    {
        const juce::ScopedLock sl (moduleLock);
        // With length 8, position 2 and start 1, moving to stage 6 sets the start to (6 - 2 + 1) %
        // 8 = 5, so the lane stays one stage past its start.
        data.moveLaneTo (looper, stage);
    }

    declareStateChanged ("Step looper position");
}
