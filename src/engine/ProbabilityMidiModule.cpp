#include "engine/ProbabilityMidiModule.h"

#include "engine/CommonDestinations.h"
#include "engine/DataRecord.h"

#include <limits>

ProbabilityMidiModule::ProbabilityMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::regular, acceptedRoles)
{
    probabilities.fill (1.0);
    updateXmlState();
}

ProbabilityMidiModule::~ProbabilityMidiModule() = default;

int ProbabilityMidiModule::getStepIndex() const noexcept
{
    return juce::jlimit (0, numSteps - 1, currentStep);
}

void ProbabilityMidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64, int startSample, bool)
{
    const juce::ScopedLock sl (moduleLock);

    // A pause has no notes of its own to end, so only a stop is carried out.
    if (playState == stopPending)
    {
        restartSequence();
        playState = halted;
    }

    outputBuffer.clear();

    const auto end = startSample + numSamples;
    const auto stepping = [this] { return progression.style == ModulatorProgressionStyle::regular && playState == playing; };
    const auto last = buffer.firstIndexAtOrAfter (end);
    auto cursor = startSample;

    // Where no step falls within the sub-block, the clock is moved on once, at
    // its end, rather than at every event.
    const auto quietClock = stepping() && clockStaysWithinPeriod (numSamples, getStageDuration());

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto position = buffer[i].samplePosition;
        const ShortMidiMessage message = buffer[i];

        if (! quietClock && stepping())
            increment (position - cursor, false);

        cursor = position;

        if (message.isNoteOn (false))
        {
            handleNoteOn (message, position);
        }
        else if (message.isNoteOff (true))
        {
            if (const auto slot = findRecord (message); slot >= 0)
            {
                if (noteRecords[(size_t) slot]->passed)
                    outputBuffer.addEvent (message, position);

                removeRecord (slot);
            }
            else
            {
                // No record: the note-on came before this module, or the table was
                // full. Passing the note-off can at worst end a silent note, while
                // dropping it could leave one hanging.
                outputBuffer.addEvent (message, position);
            }
        }
        else if (message.isAftertouch())
        {
            if (const auto slot = findRecord (message); slot >= 0 && noteRecords[(size_t) slot]->passed)
                outputBuffer.addEvent (message, position);
        }
        else
        {
            outputBuffer.addEvent (message, position);
        }
    }

    if (stepping())
        increment (end - (quietClock ? startSample : cursor), false);

    buffer.replaceRange (outputBuffer, startSample, end);
}

void ProbabilityMidiModule::handleNoteOn (const ShortMidiMessage& message, int position)
{
    if (progression.style == ModulatorProgressionStyle::everyNote)
        applyMidiMessage (message);

    // One draw per note-on whatever the probability, so the sequence of draws does
    // not depend on the settings.
    const auto draw = random.nextDouble();
    const auto passed = draw <= probabilities[(size_t) getStepIndex()];

    if (passed)
        outputBuffer.addEvent (message, position);

    const ProbabilisticNote note { message.getNoteNumber(), passed, message.getChannel() };
    addNote (note);

    std::move (recentNotes.begin() + 1, recentNotes.end(), recentNotes.begin());
    recentNotes.back() = note;
    recentNoteCount = juce::jmin (numRecentNotes, recentNoteCount + 1);

    // Left unread (no editor shows the module), the count stops rather than wraps.
    // Only holders of the module's lock change it, so a load and a store do what
    // an atomic increment, far slower, would.
    if (const auto count = newNoteCount.load (std::memory_order_relaxed); count < std::numeric_limits<int>::max())
        newNoteCount.store (count + 1, std::memory_order_release);
}

int ProbabilityMidiModule::findRecord (const ShortMidiMessage& message) const
{
    // Note and channel both: notes of one number on two channels are two notes.
    const auto number = message.getNoteNumber();
    const auto channel = message.getChannel();

    return recordIndex.firstSlotOf (number, [&] (int slot)
                                    { return noteRecords[(size_t) slot]->note == number && noteRecords[(size_t) slot]->channel == channel; });
}

void ProbabilityMidiModule::addNote (ProbabilisticNote note)
{
    if (const auto slot = recordIndex.firstFreeSlot(); slot >= 0)
    {
        noteRecords[(size_t) slot] = note;
        recordIndex.add (slot, note.note);
    }
}

void ProbabilityMidiModule::removeRecord (int slot)
{
    recordIndex.remove (slot, noteRecords[(size_t) slot]->note);
    noteRecords[(size_t) slot].reset();
}

void ProbabilityMidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    MidiModule::handOverOwnNotes (sink);

    // The notes let through are their sender's, and the chain ends them all now.
    // A record kept past that would decide the fate of a later note of the same
    // key: one of a note dropped could swallow the note-off of a note let through.
    // Note-offs with no record pass, and the chain's table drops those of notes
    // that no longer sound.
    for (auto& record : noteRecords)
        record.reset();

    recordIndex.clear();
}

bool ProbabilityMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    return style == ModulatorProgressionStyle::regular || style == ModulatorProgressionStyle::everyNote;
}

int ProbabilityMidiModule::getSequenceLength() { return stepCount; }

juce::MemoryBlock ProbabilityMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);
    DataRecord::writeInt (block, stepCountOffset, stepCount);

    for (size_t step = 0; step < (size_t) numSteps; ++step)
        DataRecord::writeDouble (block, probabilitiesOffset + 8 * step, probabilities[step]);

    return block;
}

void ProbabilityMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock data)
{
    if (data.getSize() == recordSize)
    {
        // The count selects among the eight probabilities: keep it a valid count.
        stepCount = juce::jlimit (1, numSteps, (int) DataRecord::readInt (data, stepCountOffset));

        for (size_t step = 0; step < (size_t) numSteps; ++step)
            probabilities[step] = DataRecord::readDouble (data, probabilitiesOffset + 8 * step);
    }
    else if (data.getSize() == singleProbabilityRecordSize)
    {
        probabilities[0] = DataRecord::readDouble (data, 0);
        stepCount = 1;
    }
}

juce::Array<MidiModule::ParameterDestination> ProbabilityMidiModule::getParameterDestinations (bool)
{
    juce::Array<ParameterDestination> destinations;

    for (int step = 0; step < numSteps; ++step)
        destinations.add ({ step, "Probability " + juce::String (step + 1) });

    return destinations;
}

void ProbabilityMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct)
{
    if (destinationId < 0 || destinationId >= numSteps)
        return;

    {
        const juce::ScopedLock sl (moduleLock);
        probabilities[(size_t) destinationId] = value > 0.0f ? juce::jmin (1.0, (double) value) : 0.0;
    }

    refreshRequested = true;
}

std::optional<float> ProbabilityMidiModule::getParameterValue (int destinationId, DestinationProduct)
{
    if (destinationId < 0 || destinationId >= numSteps)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    return CommonDestinations::unit (probabilities[(size_t) destinationId]);
}

void ProbabilityMidiModule::advance (int lane)
{
    if (lane != 0)
        return;

    if (++currentStep >= juce::jlimit (1, numSteps, stepCount))
        currentStep = 0;
}

void ProbabilityMidiModule::resetSequence() { currentStep = 0; }

std::unique_ptr<MidiModule> ProbabilityMidiModule::getInstance()
{
    return std::make_unique<ProbabilityMidiModule> (playbackInfo, StateCallback());
}

void ProbabilityMidiModule::setProbability (int step, double probability, bool)
{
    if (step < 0 || step >= numSteps)
        return;

    const juce::ScopedLock sl (moduleLock);
    probabilities[(size_t) step] = probability > 0.0 ? juce::jmin (1.0, probability) : 0.0;
    scheduleStateChange ("Probability " + juce::String (step + 1));
}

void ProbabilityMidiModule::setStepCount (int count)
{
    const juce::ScopedLock sl (moduleLock);
    stepCount = juce::jlimit (1, numSteps, count);

    if (currentStep >= stepCount)
        currentStep = 0;

    scheduleStateChange ("Probability sequence length");
}

std::array<ProbabilityMidiModule::ProbabilisticNote, ProbabilityMidiModule::numRecentNotes> ProbabilityMidiModule::getRecentNotes()
{
    const juce::ScopedLock sl (moduleLock);
    return recentNotes;
}

ProbabilityMidiModule::RecentNotes ProbabilityMidiModule::takeRecentNotes()
{
    RecentNotes taken;
    const juce::ScopedLock sl (moduleLock);
    const auto filled = juce::jlimit (0, numRecentNotes, recentNoteCount);
    std::copy (recentNotes.end() - filled, recentNotes.end(), taken.notes.begin());
    taken.filled = filled;
    taken.added = newNoteCount.exchange (0);
    return taken;
}
