/*
 * Plays a looping record of random pitches as a module that generates, modifies or adds notes, and
 * ties it to saved data, host parameters, the editor and branches. Playback reads pitch, gate and
 * velocity at a lane's position, and stepping goes to the record, which redraws its stages as
 * loops finish. Saved data is applied in two parts, settings and state, which loading a record
 * whole needs both of. A new branch redraws this module's unlocked stages and then gets a copy of
 * the record. The editor's setters change the record under moduleLock and report the change after
 * releasing it.
 */
#include "engine/TuringMachineMidiModule.h"

#include "engine/CommonDestinations.h"

#include <limits>

TuringMachineMidiModule::TuringMachineMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    updateXmlState();
}

TuringMachineMidiModule::~TuringMachineMidiModule() = default;

void TuringMachineMidiModule::setModuleType (MidiModuleType type, bool unused, bool silent)
{
    {
        // The conversion comes before the base class call because it needs the old role in
        // moduleType to tell the direction. In scalar mode, generate to modify converts to degrees
        // and modify to add converts back, while generate to add changes nothing.
        const juce::ScopedLock sl (moduleLock);

        // The range is in scale degrees exactly while transposing by scale tones.
        if (type != moduleType && modifyMode == ModifyMode::scalar)
        {
            if (type == MidiModuleType::modify)
                data.convertRangeToScaleDegrees();
            else if (moduleType == MidiModuleType::modify)
                data.convertRangeToSemitones();
        }
    }

    MidiModule::setModuleType (type, unused, silent);
}

void TuringMachineMidiModule::setModifyMode (ModifyMode mode, bool raiseFlag, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        // Outside the modify role the range stays in semitones whatever the mode; setModuleType()
        // converts it once the role becomes modify.
        if (mode != modifyMode && moduleType == MidiModuleType::modify)
        {
            if (mode == ModifyMode::scalar)
                data.convertRangeToScaleDegrees();
            else
                data.convertRangeToSemitones();
        }
    }

    MidiModule::setModifyMode (mode, raiseFlag, silent);
}

int TuringMachineMidiModule::getCurrentStageIndex()
{
    // In the add role this is the newest child's stage, yet callers look it up in this module's
    // own stages.
    const auto stage = getPosition (0);
    return (stage >= 0 && stage < Record::numStages) ? stage : -1;
}

double TuringMachineMidiModule::getRelativeGateLength()
{
    const auto stage = getCurrentStageIndex();
    return stage >= 0 ? data.stages[(size_t) stage].gateLength : 0.0;
}

double TuringMachineMidiModule::getRelativeVelocity()
{
    const auto stage = getCurrentStageIndex();
    return stage >= 0 ? data.stages[(size_t) stage].velocity : 0.0;
}

bool TuringMachineMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    // The add role runs only in the regular style, the one the constructor starts with; the other
    // roles refuse only none.
    if (moduleType == MidiModuleType::add)
        return style == ModulatorProgressionStyle::regular;

    return style != ModulatorProgressionStyle::none;
}

int TuringMachineMidiModule::getSequenceLength() { return data.length; }

void TuringMachineMidiModule::setStageEnabled (int stage, bool enabled)
{
    if (stage >= 0 && stage < Record::numStages)
    {
        const juce::ScopedLock sl (moduleLock);
        data.stages[(size_t) stage].enabled = enabled;
    }

    declareStateChanged ("Morph stage #" + juce::String (stage + 1) + (enabled ? " on" : " off"));
}

bool TuringMachineMidiModule::getCurrentStageEnabled()
{
    const auto stage = getCurrentStageIndex();
    return stage >= 0 && data.stages[(size_t) stage].enabled;
}

juce::MemoryBlock TuringMachineMidiModule::serializeData()
{
    // Zero-filled, so that bytes of the record that no field covers are saved with the same value
    // each time.
    juce::MemoryBlock block (recordSize, true);
    data.writeTo (block);
    return block;
}

void TuringMachineMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    // The fields are read at fixed offsets, so data of another size is ignored and the current
    // settings stay.
    if (block.getSize() != recordSize)
        return;

    applySettings (Record::readFrom (block));
}

void TuringMachineMidiModule::applySettings (const Record& stored)
{
    data.updateSettings (stored);

    // A range stored upside down is skipped and the present one kept. The ends are assigned
    // directly because setRange() would rescale the locked stages, whose stored values already
    // belong to the stored range.
    if (stored.rangeLow <= stored.rangeHigh)
    {
        data.rangeLow = stored.rangeLow;
        data.rangeHigh = stored.rangeHigh;
    }

    data.changesPerLoop = stored.changesPerLoop;
    data.changeFrequency = stored.changeFrequency;
}

void TuringMachineMidiModule::deserializeAndUpdateState (juce::MemoryBlock block)
{
    if (block.getSize() != recordSize)
        return;

    applyState (Record::readFrom (block));
}

void TuringMachineMidiModule::applyState (const Record& stored)
{
    data.updateState (stored);

    // Stored positions index the stages: keep them inside the loop.
    for (auto& position : data.position)
        position = juce::jlimit (0, data.length - 1, position);

    // A negative count would put off the next redraw: from -3, a change due every loop would wait
    // for four.
    data.loopsSinceChange = juce::jmax (0, stored.loopsSinceChange);
}

juce::Array<MidiModule::ParameterDestination> TuringMachineMidiModule::getParameterDestinations (bool forMidiOutput)
{
    juce::Array<ParameterDestination> destinations;
    CommonDestinations::addNoteAndSpeed (*this, forMidiOutput, destinations);

    if (forMidiOutput && moduleType == MidiModuleType::add)
        destinations.add ({ 3, "Branching probability" });

    destinations.add ({ 24, "Sequence length" });
    destinations.add ({ 4, "Range top" });
    destinations.add ({ 5, "Range bottom" });
    destinations.add ({ 6, "Number of changes" });
    destinations.add ({ 7, "Frequency of changes" });

    // The stages take ids 8 to 23, so the sequence length has 24. An id changed here must change
    // in applyParameterChange() and getParameterValue() too.
    for (int stage = 0; stage < Record::numStages; ++stage)
        destinations.add ({ 8 + stage, "Step " + juce::String (stage + 1) + " pitch" });

    return destinations;
}

void TuringMachineMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct product)
{
    if (destinationId < 0 || destinationId > 24)
        return;

    // How far from zero the range ends and stage pitches reach; getParameterValue() must use the
    // same figure to read back what was set.
    const auto span = product == DestinationProduct::saltmere ? 12.0f : 24.0f;

    {
        const juce::ScopedLock sl (moduleLock);

        switch (destinationId)
        {
            case 3:
                addingMode.probability = value;
                break;
            case 24:
                // 0..1 covers lengths 1 to 16; 0.5 gives 8.5, which rounds to the even 8.
                data.setLength (juce::jlimit (1, 16, (int) CommonDestinations::roundHalfEven (value * 15.0f + 1.0f)));
                break;
            case 4:
                // The top runs over 0..span and the bottom over -span..0, so they can only cross
                // when the other end was set beyond zero elsewhere; setRange() then ignores the
                // change.
                data.setRange (data.rangeLow, CommonDestinations::roundUp (span * value));
                break;
            case 5:
                data.setRange (CommonDestinations::roundUp (span * value) - (int) span, data.rangeHigh);
                break;
            case 6:
                // Stored as a number of stages, not a share: half of length 8 stays 4 when the
                // length later becomes 16.
                data.changesPerLoop = CommonDestinations::roundUp ((float) data.length * value);
                break;
            case 7:
                data.changeFrequency = CommonDestinations::roundUp (7.0f * value) + 1;
                break;
            default:
                // Ids 0 to 2 have to be taken by this call, or the stage index reckoned below
                // would be negative.
                if (CommonDestinations::applyNoteAndSpeed (*this, destinationId, value))
                    break;

                {
                    const auto pitch = CommonDestinations::roundUp (2.0f * span * value) - (int) span;
                    const auto stage = destinationId - 8;
                    // With a span of 24, value 0.75 is pitch 12, stored as 1.0 in a range of
                    // -12..12. The stage is locked as well, since a later redraw could otherwise
                    // replace the pitch.
                    data.stages[(size_t) stage].pitch = data.getValueForPitch (pitch);
                    data.stages[(size_t) stage].locked = true;

                    // Host parameters change on the host's threads, under locks that
                    // come after the chain's: the lock is declared from the message
                    // thread, after the debounce.
                    scheduleStateChange ("Morph stage #" + juce::String (stage + 1) + " locked");
                }
                break;
        }
    }

    refreshRequested = true;
}

std::optional<float> TuringMachineMidiModule::getParameterValue (int destinationId, DestinationProduct product)
{
    if (destinationId < 0 || destinationId > 24)
        return std::nullopt;

    const auto span = product == DestinationProduct::saltmere ? 12 : 24;
    const juce::ScopedLock sl (moduleLock);

    switch (destinationId)
    {
        case 3: return CommonDestinations::unit (addingMode.probability);
        case 24: return CommonDestinations::valueOfStep (data.length, 1, 15);
        case 4: return CommonDestinations::valueOfStep (data.rangeHigh, 0, span);
        case 5: return CommonDestinations::valueOfStep (data.rangeLow, -span, span);
        case 6: return data.length > 0 ? CommonDestinations::valueOfStep (data.changesPerLoop, 0, data.length) : 0.0f;
        case 7: return CommonDestinations::valueOfStep (data.changeFrequency, 1, 7);
        default: break;
    }

    if (destinationId < 3)
        return CommonDestinations::valueOfNoteAndSpeed (*this, destinationId);

    // Reports the pitch the stage plays now, so for an unlocked stage it follows redraws and range
    // changes.
    return CommonDestinations::valueOfPitch ((int) data.getStagePitch (destinationId - 8), span);
}

int TuringMachineMidiModule::getFirstPitch()
{
    const auto pitch = data.getStagePitch (0);
    // Stored range ends and stage values may be extreme, and converting a double beyond the int
    // limits is undefined, so the pitch is limited first.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), pitch);
}

double TuringMachineMidiModule::getPitchInternal (int lane)
{
    if (lane < 0 || lane >= Record::numLanes)
        return 0.0;

    // Uses this module's own lane even in the add role, unlike getPosition(). A position outside
    // the stages plays value 0.
    return data.getStagePitch (data.position[(size_t) lane]);
}

// A step may also rewrite stage values, when lane 0 wraps and a redraw is due.
void TuringMachineMidiModule::advance (int lane) { data.advance (lane); }

void TuringMachineMidiModule::resetSequence() { data.reset(); }

std::unique_ptr<MidiModule> TuringMachineMidiModule::getInstance()
{
    auto child = std::make_unique<TuringMachineMidiModule> (playbackInfo, StateCallback());
    juce::MemoryBlock block;

    {
        // Every branch prepared re-randomises this module's unlocked stages first.
        const juce::ScopedLock sl (moduleLock);
        data.recalculateStages();
        block = serializeData();
    }

    // The restart comes last, so that it acts on the loaded record and not on the child's
    // defaults.
    child->deserializeAndUpdateState (block);
    child->deserializeAndUpdateSettings (block);
    child->restartSequence();
    return child;
}

std::unique_ptr<MidiModule> TuringMachineMidiModule::makeChildSlot()
{
    // The slot starts with defaults and random stages of its own; copySettingsToChild() gives it
    // this module's record later.
    return std::make_unique<TuringMachineMidiModule> (playbackInfo, StateCallback());
}

void TuringMachineMidiModule::copySettingsToChild (MidiModule& child)
{
    auto* morph = dynamic_cast<TuringMachineMidiModule*> (&child);

    if (morph == nullptr)
    {
        MidiModule::copySettingsToChild (child);
        return;
    }

    // As for a new branch: this module's unlocked stages are re-randomised first,
    // and the child takes its record whole, without a trip through bytes (the
    // audio thread starts branches).
    Record copy { data };
    {
        const juce::ScopedLock sl (moduleLock);
        data.recalculateStages();
        // Taken under the same lock as the redraw, so the child gets the values just drawn. The
        // copy's first contents only serve to construct it, as building a record from a length
        // would draw random values.
        copy = data;
    }

    // The child is filled after this module's lock is released, state before settings as in
    // getInstance(), but with no restart here.
    morph->applyState (copy);
    morph->applySettings (copy);
}

void TuringMachineMidiModule::setStageLocked (int stage, bool locked)
{
    if (stage >= 0 && stage < Record::numStages)
    {
        const juce::ScopedLock sl (moduleLock);
        // Locking keeps the present value out of later redraws; unlocking changes nothing until a
        // redraw picks the stage.
        data.stages[(size_t) stage].locked = locked;
    }

    declareStateChanged ("Morph stage #" + juce::String (stage + 1) + (locked ? " locked" : " unlocked"));
}

void TuringMachineMidiModule::setRange (int bottom, int top, bool)
{
    {
        const juce::ScopedLock sl (moduleLock);
        // Range and locked stages are rewritten together, so a reader holding the lock never meets
        // a new range with old values.
        data.setRange (bottom, top);
    }

    scheduleStateChange ("Morph range");
}

void TuringMachineMidiModule::setLooperPosition (int lane, int stage)
{
    {
        const juce::ScopedLock sl (moduleLock);
        // Moves this module's own lane, also in the add role, where getPosition() reports a
        // child's.
        data.moveLaneTo (lane, stage);
    }

    declareStateChanged ("Morph looper position");
}

int TuringMachineMidiModule::getPosition (int lane)
{
    if (moduleType != MidiModuleType::add)
        return (lane >= 0 && lane < Record::numLanes) ? data.position[(size_t) lane] : 0;

    const juce::ScopedLock sl (moduleLock);

    // With no child yet, or one of another type, the answer is stage 0. The lane asked for plays
    // no part in this role.
    if (auto* newest = childSequences[newestChildIndex])
        if (auto* child = dynamic_cast<TuringMachineMidiModule*> (newest->module.get()))
            return child->getPosition (0);

    return 0;
}
