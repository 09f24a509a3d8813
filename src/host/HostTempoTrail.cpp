#include "host/HostTempoTrail.h"

#include <algorithm>

double HostTempoTrail::quarterNotesAt (juce::int64 sample, double bpm, double sampleRate)
{
    if (count == 0)
    {
        stretches[0] = { 0, 0.0, bpm };
        count = 1;
    }

    // The last stretch that begins at or before the sample; the first one for a
    // sample before every stretch.
    const auto end = stretches.begin() + count;
    const auto after = std::upper_bound (stretches.begin(), end, sample, [] (juce::int64 s, const Stretch& stretch) { return s < stretch.start; });
    const auto& stretch = after == stretches.begin() ? stretches[0] : *(after - 1);
    const auto quarterNotes = stretch.quarterNotes + (double) (sample - stretch.start) / sampleRate * stretch.bpm / 60.0;

    if (bpm != stretch.bpm)
    {
        // What was kept past the sample was counted from a tempo the host no
        // longer gives here: it is heard again as the host plays on.
        count = (int) std::distance (stretches.begin(), std::lower_bound (stretches.begin(), end, sample, [] (const Stretch& s, juce::int64 value) { return s.start < value; }));

        if (count == capacity)
        {
            std::move (stretches.begin() + 1, stretches.end(), stretches.begin());
            --count;
        }

        stretches[(size_t) count++] = { sample, quarterNotes, bpm };
    }

    return quarterNotes;
}
