/*
 * Turns a looped on/off pattern into notes. In the generate role, clock steps or incoming notes
 * start a note where the current stage is on; in the modify role, incoming notes are either masked
 * by that stage or held back until a stage that is on plays them. advance() moves the stage and
 * counts finished loops, which may set off a random change of the pattern. process() and the
 * setters share moduleLock. generatedNotes lists what sounds, heldNotes what still waits, and
 * releasedNotes marks the sounding notes to be cut at the next step.
 */
#include "engine/RhythmMidiModule.h"

#include "engine/CommonDestinations.h"

#include "common/ThreadRandom.h"
#include "engine/DataRecord.h"

#include <cmath>
#include <utility>

namespace
{
bool isSoundingNoteOn (const ShortMidiMessage& message) { return message.isNoteOn (false); }

bool endsAnyNote (const ShortMidiMessage& message) { return message.isNoteOff (true); }

// int (x + 0.5f) on a single-precision sum: halves round up for x >= 0.
} // namespace

//==============================================================================
RhythmMidiModule::RhythmMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    updateXmlState();
}

RhythmMidiModule::~RhythmMidiModule() = default;

double RhythmMidiModule::getRelativeGateLength()
{
    // The stage is used as an index, so one outside the array gives the factor 0.0 instead of
    // reading past it.
    const auto stage = controller.currentStage;
    return (stage >= 0 && stage < numStages) ? controller.stages[(size_t) stage].gateLength : 0.0;
}

double RhythmMidiModule::getRelativeVelocity()
{
    const auto stage = controller.currentStage;
    return (stage >= 0 && stage < numStages) ? controller.stages[(size_t) stage].velocity : 0.0;
}

bool RhythmMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    return style == ModulatorProgressionStyle::regular || style == ModulatorProgressionStyle::everyNote;
}

int RhythmMidiModule::getSequenceLength() { return controller.length; }

juce::MemoryBlock RhythmMidiModule::serializeData()
{
    // The block starts zeroed, so the padding bytes inside the controller's record are written as
    // 0.
    juce::MemoryBlock block (dataSize, true);
    controller.writeTo (block);
    DataRecord::writeInt (block, rearrangeModeOffset, rearrangeMode);
    DataRecord::writeBool (block, morphingOffset, morphing);
    DataRecord::writeInt (block, changesPerLoopOffset, changesPerLoop);
    DataRecord::writeInt (block, changeFrequencyOffset, changeFrequency);

    for (size_t s = 0; s < (size_t) numStages; ++s)
        DataRecord::writeBool (block, lockedStagesOffset + s, lockedStages[s]);

    DataRecord::writeBool (block, followPitchOffset, followPitch);
    return block;
}

void RhythmMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock data)
{
    const auto size = data.getSize();

    if (size < Controller::recordSize)
        return;

    const juce::ScopedLock sl (moduleLock);
    // The running stage in this record is not taken over here; deserializeAndUpdateState() does
    // that. The stage flags are used as stored, without a new Euclidean spread.
    const auto stored = Controller::readFrom (data);

    // The length and hits index the stage array: keep them to what it holds.
    controller.stages = stored.stages;
    controller.length = juce::jlimit (1, numStages, stored.length);
    controller.euclidean = stored.euclidean;
    // Limited after the length, because the length is its upper bound: a stored length of 4 with 6
    // hits gives 4 hits.
    controller.hits = juce::jlimit (1, controller.length, stored.hits);
    controller.rotation = stored.rotation;

    // The trailing fields are read as far as they go; a missing or unknown
    // rearrange mode ends the read.
    auto offset = rearrangeModeOffset;

    if (size < offset + 4)
        return;

    const auto mode = DataRecord::readInt (data, offset);

    if (mode < maskNotes || mode > holdAllNotes)
        return;

    // Called instead of a plain assignment, so that notes waiting or sounding under the old mode
    // are dealt with as in setRearrangeMode().
    applyRearrangeMode (mode);
    offset += 4;

    const auto remains = [&] { return offset < size; };

    if (remains())
        morphing = DataRecord::readBool (data, offset++);

    for (auto* field : { &changesPerLoop, &changeFrequency })
    {
        if (! remains())
            return;

        *field = DataRecord::readInt (data, offset);
        offset += 4;
    }

    // One byte per stage: a block that ends early sets the first locks and leaves the others as
    // they are.
    for (size_t s = 0; s < (size_t) numStages && remains(); ++s)
        lockedStages[s] = DataRecord::readBool (data, offset++);

    if (remains())
        followPitch = DataRecord::readBool (data, offset);
}

void RhythmMidiModule::deserializeAndUpdateState (juce::MemoryBlock data)
{
    if (data.getSize() != Controller::recordSize)
        return;

    const juce::ScopedLock sl (moduleLock);
    // Limited by the loop length in force now, so the settings have to be read before the state.
    // With a length of 8, a stored stage 12 becomes 7.
    controller.currentStage = juce::jlimit (0, juce::jmax (0, controller.length - 1), Controller::readFrom (data).currentStage);
}

juce::Array<MidiModule::ParameterDestination> RhythmMidiModule::getParameterDestinations (bool forMidiOutput)
{
    juce::Array<ParameterDestination> destinations;
    CommonDestinations::addNoteAndSpeed (*this, forMidiOutput, destinations);

    // Ids 0 to 2 are the shared ones, 3 to 34 the note-on flags of stages 0 to 31, and 35 to 39
    // the rhythm's own. applyParameterChange() and getParameterValue() switch on the same numbers.
    destinations.add ({ 35, "Sequence length" });
    destinations.add ({ 36, "Euclid steps" });
    destinations.add ({ 37, "Euclid rotation" });
    destinations.add ({ 38, "Number of changes" });
    destinations.add ({ 39, "Frequency of changes" });

    for (int stage = 0; stage < numStages; ++stage)
        destinations.add ({ 3 + stage, "Step " + juce::String (stage + 1) + " note on" });

    return destinations;
}

void RhythmMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct)
{
    if (destinationId < 0 || destinationId > 39)
        return;

    {
        const juce::ScopedLock sl (moduleLock);
        const auto length = controller.length;

        switch (destinationId)
        {
            case 0:
            case 1:
            case 2:
                CommonDestinations::applyNoteAndSpeed (*this, destinationId, value);
                break;
            case 35:
            {
                // Value 0 gives 1 stage and value 1 gives 32. The result is rounded, unlike the
                // hits and rotation below, which are truncated.
                const auto newLength = juce::jlimit (1, numStages, (int) std::nearbyint (value * 31.0f + 1.0f));
                controller.length = newLength;
                // Keeps the running stage inside a shortened loop: stage 7 in a loop of 4 becomes
                // 3.
                controller.currentStage %= newLength;

                if (controller.euclidean)
                {
                    // Hits are cut first, because the spread refuses more hits than stages and
                    // would then leave the old pattern under the new length.
                    controller.hits = juce::jmin (controller.hits, newLength);
                    controller.rotation = juce::jmin (controller.rotation, newLength - 1);
                    controller.setEuclideanRhythm (newLength, controller.hits, controller.rotation);
                }
                break;
            }
            case 36:
            {
                // Truncated: with 8 stages a value of 0.5 gives 7 * 0.5 + 1 = 4.5, so 4 hits, and
                // 1.0 gives all 8.
                const auto newHits = (int) ((float) (length - 1) * value + 1.0);
                controller.setEuclideanRhythm (length, newHits > 0 ? juce::jmin (length, newHits) : 1, controller.rotation);
                break;
            }
            case 37:
            {
                const auto newRotation = (int) ((float) (length - 1) * value);
                // With 8 stages a value of 0.5 gives 3.5, so a rotation of 3; the highest is 7,
                // one less than the length.
                controller.setEuclideanRhythm (length, controller.hits, newRotation >= 0 ? juce::jmin (length - 1, newRotation) : 0);
                break;
            }
            case 38:
                // Scaled by the present loop length, so one value means different counts: 0.25
                // gives 4 changes for 16 stages and 2 for 8.
                changesPerLoop = CommonDestinations::roundUp ((float) length * value);
                break;
            case 39:
                changeFrequency = CommonDestinations::roundUp (7.0f * value) + 1;
                break;
            default:
            {
                const auto stage = destinationId - 3;

                // A stage outside the loop is left alone. Inside it, the edit also clears the
                // Euclidean flag, since otherwise the next change of length, hits or rotation
                // would spread the hits again and overwrite the edit.
                if (length > stage)
                {
                    controller.euclidean = false;
                    controller.stages[(size_t) stage].noteOn = value >= 0.5f;
                }
                break;
            }
        }
    }

    refreshRequested = true;
}

std::optional<float> RhythmMidiModule::getParameterValue (int destinationId, DestinationProduct)
{
    if (destinationId < 0 || destinationId > 39)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    const auto length = controller.length;

    // Hits and rotation are truncated from the value: the middle of a count's
    // stretch of values gives it whatever the rounding.
    const auto truncated = [length] (double count)
    { return length > 1 ? CommonDestinations::unit ((count + 0.5) / (double) (length - 1)) : 0.0f; };

    switch (destinationId)
    {
        case 0:
        case 1:
        case 2: return CommonDestinations::valueOfNoteAndSpeed (*this, destinationId);
        case 35: return CommonDestinations::valueOfStep (length, 1, 31);
        // With 8 stages and 4 hits this is (3 + 0.5) / 7 = 0.5, and applyParameterChange() turns
        // 0.5 back into 4 hits. Aiming at the lower edge, 3 / 7, could come out as 3 after
        // truncation.
        case 36: return truncated (controller.hits - 1);
        case 37: return truncated (controller.rotation);
        case 38: return length > 0 ? CommonDestinations::valueOfStep (changesPerLoop, 0, length) : 0.0f;
        case 39: return CommonDestinations::valueOfStep (changeFrequency, 1, 7);
        default: return controller.stages[(size_t) (destinationId - 3)].noteOn ? 1.0f : 0.0f;
    }
}

void RhythmMidiModule::advance (int lane)
{
    // The lanes share one running stage, so lane 0 alone moves it. Calls for other lanes would
    // otherwise carry the pattern on by several stages at a single step.
    if (lane != 0)
        return;

    auto next = controller.currentStage + 1;

    // A stage beyond a shortened loop wraps like the loop's last stage.
    if (next >= controller.length || next < 0)
    {
        controller.currentStage = 0;
        countFinishedLoop();
        return;
    }

    controller.currentStage = next;
}

void RhythmMidiModule::resetSequence()
{
    controller.currentStage = 0;
    // A restart counts as a finished loop even when it comes in mid-pattern, so in the morphing
    // rhythm it can bring on a change of stages.
    countFinishedLoop();
}

void RhythmMidiModule::countFinishedLoop()
{
    if (! morphing)
        return;

    // With a frequency of 2 the first loop counts to 1 and the second to 2, which changes the
    // stages and starts again from 0. The comparison is >= so that a frequency lowered below the
    // running count takes effect at the next loop end.
    if (++loopsSinceChange >= changeFrequency)
    {
        recalculateStages();
        loopsSinceChange = 0;
    }
}

bool RhythmMidiModule::passesUnknownNoteOffs()
{
    // Rearranging drops the note-offs of notes it never sent.
    return moduleType == MidiModuleType::generate && generateMode.keepOriginalNotes;
}

void RhythmMidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    // Released notes are generated notes too. The held ones have not sounded yet
    // and wait for a step: they belong to what the chain played until now, and
    // would come out in a burst at the first step after a stop, a pause or a move.
    MidiModule::handOverOwnNotes (sink);

    for (auto& slot : releasedNotes)
        slot.reset();

    for (auto& slot : heldNotes)
        slot.reset();
}

std::unique_ptr<MidiModule> RhythmMidiModule::getInstance()
{
    // The new module shares the playback info but has an empty callback and default settings;
    // nothing of this module's rhythm is copied.
    return std::make_unique<RhythmMidiModule> (playbackInfo, StateCallback());
}

//==============================================================================
void RhythmMidiModule::setRhythmMode (RhythmType type)
{
    {
        const juce::ScopedLock sl (moduleLock);
        // Set before the spread, because setEuclideanRhythm() leaves the stage flags alone while
        // the rhythm is not Euclidean.
        controller.euclidean = type == euclideanRhythm;

        // A loop shortened while the rhythm was not Euclidean may hold fewer stages
        // than hits, which the spread would refuse, leaving the old stages under
        // the Euclidean flag.
        if (controller.euclidean)
            controller.setEuclideanRhythm (controller.length, juce::jlimit (1, juce::jmax (1, controller.length), controller.hits),
                                           controller.rotation);

        morphing = type == morphingRhythm;
    }

    declareStateChanged ("Beat Euclidean mode");
}

RhythmMidiModule::RhythmType RhythmMidiModule::getRhythmMode() const noexcept
{
    // A loaded record can carry the Euclidean and the morphing flag together. The Euclidean one
    // wins here until recalculateStages() flips a stage and clears it.
    if (controller.euclidean)
        return euclideanRhythm;

    return morphing ? morphingRhythm : customRhythm;
}

void RhythmMidiModule::toggleStage (int stage)
{
    // Filled in under the lock, so that the label built after its release names the state this
    // call has set.
    bool nowOn = false;

    {
        const juce::ScopedLock sl (moduleLock);

        if (stage < 0 || stage >= juce::jmin (controller.length, numStages))
            return;

        auto& noteOn = controller.stages[(size_t) stage].noteOn;
        noteOn = ! noteOn;
        nowOn = noteOn;
        // A pattern edited by hand no longer follows hits and rotation; leaving the flag set would
        // let the next length change overwrite the edit.
        controller.euclidean = false;
    }

    declareStateChanged ("Beat step " + juce::String (stage + 1) + (nowOn ? " on" : " off"));
}

void RhythmMidiModule::toggleStageLock (int stage)
{
    bool nowLocked = false;

    {
        const juce::ScopedLock sl (moduleLock);

        if (stage < 0 || stage >= juce::jmin (controller.length, numStages))
            return;

        // Unlike toggling a stage, locking one keeps the Euclidean flag. The lock matters to
        // recalculateStages() alone, which leaves locked stages out of its draw.
        auto& locked = lockedStages[(size_t) stage];
        locked = ! locked;
        nowLocked = locked;
    }

    declareStateChanged ("Beat step " + juce::String (stage + 1) + (nowLocked ? " locked" : " unlocked"));
}

void RhythmMidiModule::setStageGateLength (int stage, double factor)
{
    // jlimit() compares with < and would hand a NaN through unchanged, so it has to be turned away
    // before the limit.
    if (! std::isfinite (factor))
        return;

    const juce::ScopedLock sl (moduleLock);

    if (stage < 0 || stage >= juce::jmin (controller.length, numStages))
        return;

    controller.stages[(size_t) stage].gateLength = juce::jlimit (minStageFactor, maxStageFactor, factor);
    scheduleStateChange ("Beat note length " + juce::String (stage + 1));
}

void RhythmMidiModule::setStageVelocity (int stage, double factor)
{
    if (! std::isfinite (factor))
        return;

    const juce::ScopedLock sl (moduleLock);

    if (stage < 0 || stage >= juce::jmin (controller.length, numStages))
        return;

    controller.stages[(size_t) stage].velocity = juce::jlimit (minStageFactor, maxStageFactor, factor);
    scheduleStateChange ("Beat velocity " + juce::String (stage + 1));
}

void RhythmMidiModule::changeSequenceLength (int change)
{
    const juce::ScopedLock sl (moduleLock);
    // The inner limit keeps the sum from overflowing for a huge change; 32 stages either way are
    // enough to reach both ends from any permitted length.
    const auto newLength = juce::jlimit (1, numStages, controller.length + juce::jlimit (-numStages, numStages, change));
    controller.length = newLength;
    // The second remainder brings a negative stage back into the loop: in a loop of 5, stage 7
    // becomes 2 and stage -1 becomes 4.
    controller.currentStage = ((controller.currentStage % newLength) + newLength) % newLength;

    if (controller.euclidean)
    {
        // Brought inside the new length before the spread, which would otherwise refuse the call
        // and keep the old stage flags.
        controller.hits = juce::jlimit (1, newLength, controller.hits);
        controller.rotation = juce::jmin (controller.rotation, newLength - 1);
        controller.setEuclideanRhythm (newLength, controller.hits, controller.rotation);
    }

    scheduleStateChange ("Beat sequence length");
}

bool RhythmMidiModule::setEuclideanValues (int hits, int rotation)
{
    const juce::ScopedLock sl (moduleLock);

    // Checked here as well as in the controller, whose refusal is silent: the caller learns of it
    // through false and no state change is scheduled. While the rhythm is not Euclidean, accepted
    // values are stored without altering the stages.
    if (hits < 1 || hits > controller.length)
        return false;

    controller.setEuclideanRhythm (controller.length, hits, rotation);
    scheduleStateChange ("Beat Euclidean rhythm");
    return true;
}

void RhythmMidiModule::setChangesPerLoop (int changes)
{
    const juce::ScopedLock sl (moduleLock);
    changesPerLoop = juce::jlimit (0, numStages, changes);
    scheduleStateChange ("Beat changes per loop");
}

void RhythmMidiModule::setChangeFrequency (int loops)
{
    const juce::ScopedLock sl (moduleLock);
    changeFrequency = juce::jlimit (1, maxChangeFrequency, loops);
    scheduleStateChange ("Beat change frequency");
}

// Flips up to changesPerLoop different stages inside the loop, on to off or off to on, passing
// over the locked ones. candidateStages is scratch space, filled afresh from index 0 on each call.
// With more changes asked for than there are unlocked stages, each of those flips once.
void RhythmMidiModule::recalculateStages()
{
    const auto length = getSequenceLength();

    if (length <= 0)
        return;

    int numCandidates = 0;

    for (int s = 0; s < juce::jmin (length, numStages); ++s)
        if (! lockedStages[(size_t) s])
            candidateStages[(size_t) numCandidates++] = s;

    if (numCandidates == 0 || changesPerLoop <= 0)
        return;

    auto& random = ThreadRandom::get();

    // Draw without replacement: the chosen candidate swaps places with the last
    // one still in the draw.
    for (int j = 0; j < numCandidates && j < changesPerLoop; ++j)
    {
        // Candidates 0, 2, 5 with k = 0 first: stage 0 flips and the list becomes 5, 2, 0. The
        // next draw covers two entries, so stage 0 cannot be flipped back.
        const auto k = random.nextInt (numCandidates - j);
        const auto stage = candidateStages[(size_t) k];

        if (stage >= 0 && stage < controller.length)
        {
            controller.stages[(size_t) stage].noteOn = ! controller.stages[(size_t) stage].noteOn;
            controller.euclidean = false;
        }

        candidateStages[(size_t) k] = candidateStages[(size_t) (numCandidates - 1 - j)];
        candidateStages[(size_t) (numCandidates - 1 - j)] = stage;
    }
}

void RhythmMidiModule::setRearrangeMode (int mode)
{
    if (mode < maskNotes || mode > holdAllNotes)
        return;

    {
        const juce::ScopedLock sl (moduleLock);
        applyRearrangeMode (mode);
    }

    declareStateChanged ("Beat rearrange mode");
}

// Expects the caller to hold moduleLock. The slots are emptied when the change goes to or from
// maskNotes; between two other modes, waiting notes stay and are played under the new one.
void RhythmMidiModule::applyRearrangeMode (int mode)
{
    if (mode != rearrangeMode && (mode == maskNotes || rearrangeMode == maskNotes))
    {
        for (auto& slot : heldNotes)
            slot.reset();

        for (auto& slot : releasedNotes)
            slot.reset();

        // Masked notes wait for their incoming note-off and held ones for their
        // measured end; neither comes in the other mode, so both end now.
        if (moduleType == MidiModuleType::modify)
        {
            endGeneratedNotesLater();
        }
    }

    rearrangeMode = mode;
}

void RhythmMidiModule::setFollowPitch (bool shouldFollow)
{
    {
        const juce::ScopedLock sl (moduleLock);

        if (shouldFollow && ! followPitch)
        {
            // The notes let through so far would never see their note-offs again.
            if (generateMode.keepOriginalNotes)
                killAllowedNotes();

            // Following the pitch excludes both passing the original notes on and restarting the
            // pattern at each note. Switching it off again does not bring these two settings back.
            generateMode.keepOriginalNotes = false;
            generateMode.resetOnMidi = false;
        }

        followPitch = shouldFollow;
    }

    declareStateChanged ("Beat follow pitch mode");
}

void RhythmMidiModule::addHeldNote (const ActiveNote& note)
{
    // A note already waiting with the same output pitch and channel stands for the new one, or a
    // step would start the same note twice. The earlier entry keeps its own start and measured
    // length.
    for (const auto& slot : heldNotes)
        if (slot.has_value() && slot->noteOut == note.noteOut && slot->channelOut == note.channelOut)
            return;

    // With every slot taken, the note is dropped.
    for (auto& slot : heldNotes)
    {
        if (! slot.has_value())
        {
            slot = note;
            return;
        }
    }
}

// Marks a sounding note to be cut at the next step. With no slot free, the note goes unmarked and
// sounds on until its measured duration is over.
void RhythmMidiModule::addReleasedNote (const ActiveNote& note)
{
    for (auto& slot : releasedNotes)
    {
        if (! slot.has_value())
        {
            slot = note;
            return;
        }
    }
}

//==============================================================================
void RhythmMidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence)
{
    const juce::ScopedLock sl (moduleLock);
    outputBuffer.clear();

    // A pause and a stop both end what sounds at the start of the sub-block. The stop alone
    // restarts the sequence, so playing on after a pause continues from the same stage.
    if (playState == pausePending || playState == stopPending)
    {
        for (const auto& note : generatedNotes)
            createNoteOff (outputBuffer, startSample, note.channelOut, note.noteOut);

        generatedNotes.clear();

        if (playState == stopPending)
            restartSequence();

        playState = halted;
    }

    if (moduleType == MidiModuleType::generate)
    {
        // Steps driven by notes run whatever the play state is, while clock steps need the module
        // to be playing.
        if (progression.style == ModulatorProgressionStyle::everyNote)
            processOnIncomingNotes (buffer, numSamples, samplePosition, startSample);
        else if (progression.style == ModulatorProgressionStyle::regular && playState == playing)
            processOnRegularSteps (buffer, numSamples, samplePosition, startSample);
    }
    else if (moduleType == MidiModuleType::modify)
    {
        processRearranging (buffer, numSamples, samplePosition, startSample);
    }

    endGeneratedNotes (buffer, numSamples, samplePosition, startSample);

    // Runs after the incoming notes are handled, so a note whose key came up in this sub-block can
    // already end within it.
    if (moduleType == MidiModuleType::modify && isHoldMode())
        endMeasuredNotes (numSamples, samplePosition, startSample);

    finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
}

void RhythmMidiModule::processOnIncomingNotes (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
{
    // The sub-block is the half-open range from startSample to startSample + numSamples; an event
    // exactly at its end belongs to the next one.
    const auto last = buffer.firstIndexAtOrAfter (startSample + numSamples);

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto position = buffer[i].samplePosition;
        const ShortMidiMessage message = buffer[i];

        if (isSoundingNoteOn (message))
        {
            // Remembered before the test below, so that even a note-on that starts nothing here
            // sets the pitch startStageNote() follows.
            lastIncomingNoteOn = message;

            if (! applyMidiMessage (message)[0])
                continue;

            auto notePosition = position;

            // The previous note ends ahead of the new one, and the returned position is where the
            // new one may start. This comes before the stage is looked at, so a stage that is off
            // still ends the held note and leaves a rest.
            if (generateMode.gateLengthType == GateLengthType::hold && ! generatedNotes.isEmpty())
                notePosition = endHeldNoteBefore (position, samplePosition, startSample, numSamples);

            if (controller.isCurrentStageOn())
                startStageNote (notePosition, samplePosition);
        }
        else if (endsAnyNote (message) && generateMode.gateLengthType == GateLengthType::mirror)
        {
            // Filter 0 accepts a note-off on any channel; a filter of 3 ignores one on channel 5.
            // The note-off's pitch plays no part: it ends the first sounding note.
            const auto filter = progression.laneChannels[0];

            if ((filter == 0 || filter == message.getChannel()) && ! generatedNotes.isEmpty())
                createNoteOff (outputBuffer, position, generatedNotes.first());
        }
    }
}

void RhythmMidiModule::processOnRegularSteps (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
{
    getMixedChangeEvents (buffer, numSamples, startSample);
    // Time before the cursor is dealt with. Each event handles the stretch from the cursor to
    // itself and then moves the cursor up, so no sample is counted twice.
    auto cursor = startSample;

    // With no step waiting, none reached and no note restarting the pattern, the
    // clock is moved on once, at the end of the sub-block.
    const auto quietClock = playState == playing && ! stepPending && ! generateMode.resetOnMidi
                            && clockStaysWithinPeriod (numSamples, getStageDuration());

    for (const auto& event : changeEvents)
    {
        const auto position = event.samplePosition;
        // Runs before a new note can start at this event, so notes that fall due on the way there
        // are ended first.
        endGeneratedNotes (outputBuffer, position - cursor, samplePosition, cursor);

        const auto isNoteOn = event.kind == ChangeEvent::incoming && isSoundingNoteOn (event.message);

        if (isNoteOn)
            lastIncomingNoteOn = event.message;

        if (quietClock)
        {
            cursor = position;
            continue;
        }

        // Moves the clock up to this event. A step that is due then shows as stepPending, tested
        // below.
        increment (position - cursor, false);

        if (generateMode.resetOnMidi && isNoteOn)
        {
            // The sounding notes end where the pattern restarts, ahead of its first
            // note (they all share one pitch).
            while (! generatedNotes.isEmpty())
                createNoteOff (outputBuffer, getNoteOffPositionAhead (generatedNotes.getFirst(), position, 0, samplePosition, startSample), generatedNotes.first());

            // Goes on past the stepPending test, so the restarted pattern plays its first stage at
            // this very note-on instead of waiting for the next clock step.
            restartSequence();
        }
        else if (! stepPending)
        {
            cursor = position;
            continue;
        }

        stepPending = false;
        // Hands the step's lateness to the notes started in this scope: stepTakenLate is cleared
        // as it is read, and noteStartLate goes back to 0.0 at the end of the scope, so that no
        // later note inherits it.
        const juce::ScopedValueSetter<double> lateStep (noteStartLate, std::exchange (stepTakenLate, 0.0), 0.0);

        if (controller.isCurrentStageOn())
            startStageNote (position, samplePosition);

        cursor = position;
    }

    // With 64 samples from 0 and the last event at 40, 24 remain to be counted. In the quiet case
    // the loop has not moved the clock at all, so the full 64 are added here.
    increment (startSample + numSamples - (quietClock ? startSample : cursor), false);
}

void RhythmMidiModule::startStageNote (int position, juce::uint64 samplePosition)
{
    // Until a first note-on has come in there is no pitch to follow, and the module's own pitch is
    // played.
    if (followPitch && lastIncomingNoteOn.has_value())
    {
        ActiveNote note (*lastIncomingNoteOn);
        // A negative position is taken as 0, because cast to unsigned it would become an enormous
        // sample position.
        note.samplePositionIn = note.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, position);
        createNoteOnInternal (outputBuffer, note, position, false);
        return;
    }

    createNoteOn (outputBuffer, position, samplePosition);
}

void RhythmMidiModule::processRearranging (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
{
    const auto stepping = progression.style == ModulatorProgressionStyle::regular && playState == playing;
    auto cursor = startSample;

    // With no step waiting and none reached, the clock is moved on once, at the
    // end of the sub-block.
    const auto quietClock = stepping && ! stepPending && clockStaysWithinPeriod (numSamples, getStageDuration());

    // The change events are taken from the buffer as they come rather than listed
    // first: everything below writes to the module's own output only.
    forEachChangeEvent (buffer, numSamples, startSample, [&] (int position, int kind, const ShortMidiMessage& message)
    {
        // True just for the event at which a step is taken, so that a note-on carried by that same
        // event can join the step instead of waiting a whole period.
        auto atStep = false;

        if (stepping && ! quietClock)
        {
            increment (position - cursor, false);

            if (stepPending)
            {
                stepPending = false;
                atStep = true;
                const juce::ScopedValueSetter<double> lateStep (noteStartLate, std::exchange (stepTakenLate, 0.0), 0.0);

                if (isHoldMode())
                {
                    // The notes of the previous step end before the held ones start, so a pitch
                    // played at both steps gets its note-off ahead of the new note-on. The cut
                    // happens on a stage that is off as well.
                    cutReleasedNotes (position, samplePosition, startSample);

                    if (controller.isCurrentStageOn())
                        playHeldNotes (position, samplePosition, true);
                }
            }
        }

        if (kind == ChangeEvent::incoming)
        {
            // Plays what was waiting before this note is itself put on hold further down. With
            // every stage on, notes A, B and C make A wait, B play A and C play B. These notes are
            // not cut at the next step and end by their measured duration.
            if (isSoundingNoteOn (message) && progression.style == ModulatorProgressionStyle::everyNote)
                if (applyMidiMessage (message)[0] && controller.isCurrentStageOn())
                    playHeldNotes (position, samplePosition, false);

            // Messages other than notes pass through unchanged in each mode. Note-ons and
            // note-offs do not: they reach the output through the note methods below.
            if (! message.isNoteOnOrOff())
                outputBuffer.addEvent (message, position);
            else if (rearrangeMode == maskNotes)
                maskIncomingNote (message, position, samplePosition);
            else if (isHoldMode())
                holdIncomingNote (message, position, samplePosition, atStep);
        }

        cursor = position;
    });

    // The clock stands at the last event, or still at the start in the quiet case; the rest of the
    // sub-block is added here.
    if (stepping)
        increment (startSample + numSamples - (quietClock ? startSample : cursor), false);
}

void RhythmMidiModule::maskIncomingNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition)
{
    if (isSoundingNoteOn (message))
    {
        const auto outputChannel = getOutputChannel();

        // A note-on dropped here leaves no entry in generatedNotes, which is how its note-off is
        // recognised and dropped later.
        if (! controller.isCurrentStageOn() || outputChannel == 0)
            return;

        ActiveNote note (message);
        // The incoming pitch stays in noteIn while the transposed one is sent; the two can differ,
        // so the note-off must not be matched by the output pitch.
        note.noteOut = transposePitch (note.noteIn);
        note.channelOut = channelOverride.value_or (outputChannel);
        note.samplePositionIn = note.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, position);
        createNoteOnInternal (outputBuffer, note, position, false);
        return;
    }

    // The stage is not asked again: a note let through has to end even if the pattern has since
    // moved to a stage that is off.
    if (const auto note = generatedNotes.findFirst (message.getNoteNumber(), [] (const ActiveNote&) { return true; }))
        createNoteOff (outputBuffer, position, note);
}

void RhythmMidiModule::holdIncomingNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition, bool atStep)
{
    const auto chainPosition = samplePosition + (juce::uint64) juce::jmax (0, position);

    if (isSoundingNoteOn (message))
    {
        ActiveNote note (message);
        note.samplePositionIn = note.samplePositionOut = chainPosition;
        // In the hold modes gateFactor carries a length in samples rather than a factor, and 0.0
        // marks a key that is still down. measure() below fills it in and endMeasuredNotes() reads
        // it.
        note.gateFactor = 0.0;

        // A note arriving right at a step whose stage is on sounds at once and never enters the
        // waiting slots.
        if (atStep && controller.isCurrentStageOn())
        {
            playHoldNote (note, position, samplePosition, true);
            return;
        }

        // The newest note replaces the one waiting. The slots are emptied before addHeldNote(),
        // which would otherwise keep the older entry of the same pitch.
        if (rearrangeMode == holdOneNote)
            for (auto& slot : heldNotes)
                slot.reset();

        addHeldNote (note);
        return;
    }

    // The key came up: the note lasts as long as it was held. A duration of 0
    // means "still held", so an instant release measures one sample. The measure
    // goes to a note whose key is still down, not to one already measured.
    const auto measure = [chainPosition] (ActiveNote& note)
    { note.gateFactor = juce::jmax (1.0, (double) (juce::int64) (chainPosition - note.samplePositionIn)); };

    // A note already sounding counts from where it started to play: pressed at 1000, played from
    // 1200 and released at 1480, it measures 280 and ends with the key.
    if (const auto note = generatedNotes.findFirst (message.getNoteNumber(), [] (const ActiveNote& n) { return n.gateFactor == 0.0; }))
        measure (generatedNotes[note]);

    // A note still waiting counts from the key press: 1000 to 1480 gives 480, so played from 2000
    // it ends at 2480.
    for (auto& slot : heldNotes)
    {
        if (slot.has_value() && slot->noteIn == message.getNoteNumber() && slot->gateFactor == 0.0)
        {
            measure (*slot);
            break;
        }
    }
}

void RhythmMidiModule::playHeldNotes (int position, juce::uint64 samplePosition, bool cutAtNextStep)
{
    for (auto& slot : heldNotes)
    {
        if (slot.has_value())
        {
            playHoldNote (*slot, position, samplePosition, cutAtNextStep);
            // Emptied once played, so that the next step does not play the same note again.
            slot.reset();
        }
    }
}

void RhythmMidiModule::playHoldNote (ActiveNote note, int position, juce::uint64 samplePosition, bool cutAtNextStep)
{
    // A measured duration counts from the note's own start, so its end can never
    // come before it.
    note.samplePositionIn = note.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, position);
    // Starting the note may add nothing to the list, and then getLast() would be some other note,
    // which must not be marked for cutting. Comparing the sizes tells the two cases apart.
    const auto recorded = generatedNotes.size();
    createNoteOnInternal (outputBuffer, note, position, false);

    if (cutAtNextStep && generatedNotes.size() > recorded)
        addReleasedNote (generatedNotes.getLast());
}

void RhythmMidiModule::cutReleasedNotes (int position, juce::uint64 samplePosition, int startSample)
{
    for (auto& slot : releasedNotes)
    {
        if (! slot.has_value())
            continue;

        // A released note already ended by its duration, or by a pause or stop,
        // gets no second note-off.
        const auto generated = findGeneratedNote (*slot);
        // The slot is freed before the outcome is looked at, since a mark is good for one step
        // whether or not its note still sounds.
        slot.reset();

        if (! generated)
            continue;

        // The note-off goes out holdNoteOffLead ahead of the step, as far as
        // getNoteOffPositionAhead() allows, to keep it clear of the notes that start there.
        createNoteOff (outputBuffer, getNoteOffPositionAhead (generatedNotes[generated], position, holdNoteOffLead, samplePosition, startSample), generated);
    }
}

void RhythmMidiModule::endMeasuredNotes (int numSamples, juce::uint64 samplePosition, int startSample)
{
    const auto end = (juce::int64) startSample + numSamples;

    for (auto generated = generatedNotes.first(); generated;)
    {
        const auto& note = generatedNotes[generated];
        // Taken before the note-off, which removes the current entry from the list and would leave
        // nothing to step on from.
        const auto next = generatedNotes.next (generated);
        // The cap keeps the conversion to a 64-bit integer within range for a huge stored length.
        // A duration of 0 means the key is still down, and such a note is passed over below.
        const auto duration = (juce::int64) std::trunc (juce::jmin (note.gateFactor, 1.0e15));
        // The end relative to this block. The unsigned difference becomes negative for a note
        // begun earlier: started at 1000, block at 1200, length 480 gives -200 + 480 = 280.
        const auto noteEnd = (juce::int64) (note.samplePositionOut - samplePosition) + duration;

        if (duration > 0 && noteEnd < end)
        {
            // Comes before the note-off because note refers into generatedNotes, whose entry is
            // gone afterwards.
            forgetReleasedNote (note);
            // An end already behind the sub-block is moved up to its first sample. One falling
            // exactly on the sub-block's end is left for the next.
            createNoteOff (outputBuffer, (int) juce::jmax ((juce::int64) startSample, noteEnd), generated);
        }

        generated = next;
    }
}

// Frees the mark of a note that has ended by itself, so the slot is available again before the
// next step comes round.
void RhythmMidiModule::forgetReleasedNote (const ActiveNote& note)
{
    for (auto& slot : releasedNotes)
        if (slot.has_value() && slot->id == note.id && slot->noteOut == note.noteOut && slot->channelOut == note.channelOut)
            slot.reset();
}

MidiModule::NoteHandle RhythmMidiModule::findGeneratedNote (const ActiveNote& note) const
{
    for (auto generated = generatedNotes.first(); generated; generated = generatedNotes.next (generated))
    {
        const auto& candidate = generatedNotes[generated];

        // Pitch and channel alone could match a later note of the same pitch; the id tells the two
        // apart. An empty handle means the marked note has already ended.
        if (candidate.id == note.id && candidate.noteOut == note.noteOut && candidate.channelOut == note.channelOut)
            return generated;
    }

    return {};
}
