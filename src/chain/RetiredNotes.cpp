#include "chain/RetiredNotes.h"

void RetiredNotes::add (int chainIndex, const ActiveNote& note) noexcept
{
    if (count < maxNotes)
        notes[(size_t) count++] = { chainIndex, juce::jlimit (1, 16, note.channelOut), juce::jlimit (0, 127, note.noteOut) };
}

void RetiredNotes::keep (MidiModule& module, int chainIndex)
{
    const juce::ScopedLock sl (module.getLock());

    for (const auto& note : module.generatedNotes)
        add (chainIndex, note);

    for (const auto& note : module.pendingNoteOffs)
        add (chainIndex, note);

    for (auto* slot : module.childSequences)
        if (slot->module != nullptr)
            for (const auto& note : slot->module->generatedNotes)
                add (chainIndex, note);
}

void RetiredNotes::writeNoteOffs (int chainIndex, int chainSize, MidiEventBuffer& buffer, int startSample)
{
    auto kept = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& note = notes[(size_t) i];

        if (note.chainIndex == chainIndex || (chainIndex >= chainSize && note.chainIndex >= chainSize))
            buffer.addNoteOff (note.channel, note.note, (juce::uint8) 0, startSample);
        else
            notes[(size_t) kept++] = note;
    }

    count = kept;
}
