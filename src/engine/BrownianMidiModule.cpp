/*
 * Connects the Brownian record in `data` to the module interface: the record does the walking, and
 * this code feeds it settings, host parameters and steps. `advance` moves one lane inside the
 * record, and `getPitchInternal` later reads that lane's position as semitones, so reading a pitch
 * never moves the walk. Host values between 0 and 1 are scaled to whole steps and degrees on the
 * way in and scaled back by `getParameterValue`. Parameter changes, boundary and range edits and
 * the note pickup take `moduleLock`, because they share the record with playback.
 */
#include "engine/BrownianMidiModule.h"

#include "engine/CommonDestinations.h"

BrownianMidiModule::BrownianMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    updateXmlState();
}

BrownianMidiModule::~BrownianMidiModule() = default;

bool BrownianMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    // In the `add` role only `regular` is allowed; other roles take every style except `none`.
    if (moduleType == MidiModuleType::add)
        return style == ModulatorProgressionStyle::regular;

    return style != ModulatorProgressionStyle::none;
}

juce::MemoryBlock BrownianMidiModule::serializeData()
{
    // Zero-filled and always `recordSize` bytes long, which is the only size the two deserializers
    // accept.
    juce::MemoryBlock block (recordSize, true);
    data.writeTo (block);
    return block;
}

void BrownianMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    // A block of another size is ignored as a whole, so the record keeps its present settings
    // instead of being half overwritten.
    if (block.getSize() == recordSize)
        data.readSettingsFrom (block);
}

void BrownianMidiModule::deserializeAndUpdateState (juce::MemoryBlock block)
{
    if (block.getSize() == recordSize)
        data.readStateFrom (block);
}

juce::Array<MidiModule::ParameterDestination> BrownianMidiModule::getParameterDestinations (bool forMidiOutput)
{
    juce::Array<ParameterDestination> destinations;
    CommonDestinations::addNoteAndSpeed (*this, forMidiOutput, destinations);
    // Ids 3 to 7 must agree with the cases in `applyParameterChange` and `getParameterValue`.
    // Lower ids reach the default cases there and are left to `CommonDestinations`.
    destinations.add ({ 3, "Probability" });
    destinations.add ({ 4, "Step up" });
    destinations.add ({ 5, "Step down" });
    destinations.add ({ 6, "Range top" });
    destinations.add ({ 7, "Range bottom" });
    return destinations;
}

void BrownianMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct product)
{
    // Without this check the default case below would hand unknown ids to `CommonDestinations`.
    if (destinationId < 0 || destinationId > 7)
        return;

    const auto widest = product == DestinationProduct::midiOutput ? 15.0f : 7.0f;
    // Maps 0..1 to a step of 1 to 7 degrees: 0 gives 0 + 1 = 1, 0.5 gives 3 + 1 = 4 and 1 gives 6
    // + 1 = 7. The added 1 means that a step can never be 0.
    const auto stepSize = [value] { return juce::jlimit (0, 6, CommonDestinations::roundUp (6.0f * value)) + 1; };

    {
        const juce::ScopedLock sl (moduleLock);

        switch (destinationId)
        {
            case 3:
                data.fallProbability = juce::jlimit (0.0, 1.0, (double) value);
                break;
            case 4:
                data.stepUp = stepSize();
                break;
            case 5:
                data.stepDown = stepSize();
                break;
            case 6:
            {
                const auto top = CommonDestinations::roundUp (widest * value);
                // A top below the current bottom is dropped and the old top stays. An accepted one
                // is raised to at least 0, so the root remains inside the range.
                if (top >= data.rangeLow)
                    data.rangeHigh = juce::jmax (top, 0);
                break;
            }
            case 7:
            {
                // Runs from the far end towards the root: with `widest` 7, a value of 0 gives -7
                // and a value of 1 gives 0. As with the top, a bottom that would cross the other
                // edge is dropped.
                const auto bottom = -CommonDestinations::roundUp (widest * (1.0f - value));
                if (bottom <= data.rangeHigh)
                    data.rangeLow = juce::jmin (bottom, 0);
                break;
            }
            default:
                CommonDestinations::applyNoteAndSpeed (*this, destinationId, value);
                break;
        }
    }

    refreshRequested = true;
}

std::optional<float> BrownianMidiModule::getParameterValue (int destinationId, DestinationProduct product)
{
    if (destinationId < 0 || destinationId > 7)
        return std::nullopt;

    // The bounds passed below mirror `applyParameterChange`: steps start at 1 and span 6, the top
    // starts at 0 and the bottom at `-widest`. Change both methods together, or a value read back
    // will differ from the one set.
    const auto widest = product == DestinationProduct::midiOutput ? 15 : 7;
    const juce::ScopedLock sl (moduleLock);

    switch (destinationId)
    {
        case 3: return CommonDestinations::unit (data.fallProbability);
        case 4: return CommonDestinations::valueOfStep (data.stepUp, 1, 6);
        case 5: return CommonDestinations::valueOfStep (data.stepDown, 1, 6);
        case 6: return CommonDestinations::valueOfStep (data.rangeHigh, 0, widest);
        case 7: return CommonDestinations::valueOfStep (data.rangeLow, -widest, widest);
        default: return CommonDestinations::valueOfNoteAndSpeed (*this, destinationId);
    }
}

double BrownianMidiModule::getPitchInternal (int lane)
{
    // Pitches are semitone offsets whatever the role, so a transposing module
    // never reads them as scale degrees.
    if (moduleType == MidiModuleType::modify)
        modifyMode = ModifyMode::semitones;

    // Keeps the index inside `position`; a lane that does not exist contributes no offset.
    if (lane < 0 || lane >= Record::numLanes)
        return 0.0;

    return Record::degreeToPitch (data.position[(size_t) lane]);
}

void BrownianMidiModule::advance (int lane) { data.increment (lane); }

void BrownianMidiModule::resetSequence()
{
    data.position.fill (0);
    // The list runs oldest first, so `back()` is the latest entry; it is overwritten with the root
    // and the older ones stay where they are.
    data.recentNotes.back() = 0;

    // Stops at the largest int, since nothing lowers the count until `takeNewNotes` is called and
    // a signed overflow would be undefined.
    if (data.newNoteCount < std::numeric_limits<int>::max())
        ++data.newNoteCount;
}

std::unique_ptr<MidiModule> BrownianMidiModule::getInstance()
{
    auto instance = std::make_unique<BrownianMidiModule> (playbackInfo, StateCallback());

    // The record is read under the module's lock: the audio thread moves its
    // positions and host parameters change it while a role change builds slots.
    instance->deserializeAndUpdateSettings (copyUnderLock ([] (MidiModule& module) { return module.serializeData(); }));
    return instance;
}

BrownianMidiModule::NewNotes BrownianMidiModule::takeNewNotes()
{
    // The copy and the reset of the count share one lock; a note arriving between them would
    // otherwise be wiped from the count without having been reported.
    const juce::ScopedLock sl (moduleLock);
    NewNotes taken { data.recentNotes, data.newNoteCount };
    data.newNoteCount = 0;
    return taken;
}

void BrownianMidiModule::toggleBoundaryMode()
{
    // Kept outside the locked block because the choice is made under the lock but still needed to
    // name the change after it is released.
    bool toWrap = false;

    {
        const juce::ScopedLock sl (moduleLock);
        toWrap = data.boundaryMode != Record::wrap;

        if (toWrap)
        {
            data.boundaryMode = Record::wrap;
            data.cascading.fill (false);
        }
        else
        {
            data.boundaryMode = Record::cascade;
        }
    }

    declareStateChanged (toWrap ? "Brownian wrap" : "Brownian cascade");
}

bool BrownianMidiModule::limitRange (int limit)
{
    const juce::ScopedLock sl (moduleLock);

    // An unchanged range returns before anything is scheduled, so repeated calls with the same
    // limit leave no further change behind.
    if (! data.limitRange (limit))
        return false;

    scheduleStateChange ("Brownian range");
    return true;
}
