#include "common/VireonCommon.h"

#include "engine/ModulatorProgression.h"

#include <cstring>

namespace VireonCommon
{
namespace
{
struct NoteValue
{
    const char* shortLabel;
    const char* longLabel;
    double bars;
};

constexpr NoteValue noteValues[numNoteValues] {
    { "64th", "Sixty-fourth note", 1.0 / 64.0 },
    { "32nd", "Thirty-second note", 1.0 / 32.0 },
    { "16th T", "Triplet sixteenth note", 1.0 / 24.0 },
    { "16th", "Sixteenth note", 1.0 / 16.0 },
    { "16th D", "Dotted sixteenth note", 3.0 / 32.0 },
    { "8th T", "Triplet eighth note", 1.0 / 12.0 },
    { "8th", "Eighth note", 1.0 / 8.0 },
    { "8th D", "Dotted eighth note", 3.0 / 16.0 },
    { "Quarter T", "Triplet quarter note", 1.0 / 6.0 },
    { "Quarter", "Quarter note", 1.0 / 4.0 },
    { "Quarter D", "Dotted quarter note", 3.0 / 8.0 },
    { "Half T", "Triplet half note", 1.0 / 3.0 },
    { "Half", "Half note", 1.0 / 2.0 },
    { "Half D", "Dotted half note", 3.0 / 4.0 },
    { "Whole", "Whole note", 1.0 },
    { "Whole D", "Dotted whole note", 3.0 / 2.0 },
    { "2 bars", "2 whole notes", 2.0 },
    { "3 bars", "3 whole notes", 3.0 },
    { "4 bars", "4 whole notes", 4.0 },
    { "6 bars", "6 whole notes", 6.0 },
    { "8 bars", "8 whole notes", 8.0 },
    { "12 bars", "12 whole notes", 12.0 },
    { "16 bars", "16 whole notes", 16.0 },
};

constexpr double maxQuantizedPitch = 10000.0;

bool isNoteValueIndex (int index) { return index >= 0 && index < numNoteValues; }

// Floor division and a remainder taken into 0..divisor-1, for negative values too.
int floorDiv (int value, int divisor)
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}

int floorMod (int value, int divisor) { return value - divisor * floorDiv (value, divisor); }
} // namespace

double getNoteValueBars (int noteValueIndex)
{
    return isNoteValueIndex (noteValueIndex) ? noteValues[noteValueIndex].bars : 1.0;
}

juce::String getNoteValueShortLabel (int noteValueIndex)
{
    return isNoteValueIndex (noteValueIndex) ? juce::String (noteValues[noteValueIndex].shortLabel) : juce::String();
}

juce::String getNoteValueLongLabel (int noteValueIndex)
{
    return isNoteValueIndex (noteValueIndex) ? juce::String (noteValues[noteValueIndex].longLabel) : juce::String();
}

int quantizeNote (double pitch, const juce::Array<int>& pitchClasses)
{
    // A non-finite or absurd pitch would never leave the octave search below (or
    // overflow the int result); keep it well beyond the MIDI range but bounded.
    pitch = std::isfinite (pitch) ? juce::jlimit (-maxQuantizedPitch, maxQuantizedPitch, pitch) : 0.0;

    if (pitchClasses.isEmpty())
        return (int) std::nearbyint (pitch); // default rounding mode: halves to even

    int octave = 0;
    double position = pitch;

    if (position < 0.0)
    {
        while (position < 0.0)
        {
            position += 12.0;
            --octave;
        }
    }
    else
    {
        while (position >= 12.0)
        {
            position -= 12.0;
            ++octave;
        }
    }

    int candidate = (int) position;
    double best = 1000000.0;

    for (const auto entry : pitchClasses)
    {
        const auto distance = std::abs (position - (double) entry);

        if (distance < best)
        {
            best = distance;
            candidate = entry;
        }
    }

    return candidate + 12 * octave;
}

double getRegularDuration (const ModulatorProgression& progression, double bpm, double sampleRate)
{
    if (! progression.synced)
        return progression.seconds * sampleRate;

    const auto bar = (60.0 / bpm) * 4.0 * sampleRate;
    return bar * getNoteValueBars (progression.noteValue);
}

juce::String midiNoteToName (int note)
{
    static const juce::StringArray noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    const auto pitchClass = floorMod (note, 12);
    const auto quotient = floorDiv (note, 12);
    const auto octave = note >= 12 ? quotient - 2 : quotient - 1;

    return noteNames[pitchClass] + juce::String (octave);
}

juce::String getScalarToneName (int degrees, bool shortForm)
{
    static const juce::StringArray longNames { "Root", "2nd", "3rd", "4th", "5th", "6th", "7th", "Octave",
                                               "9th", "10th", "11th", "12th", "13th", "14th", "15th", "2 Octaves" };
    static const juce::StringArray shortNames { "Root", "2nd", "3rd", "4th", "5th", "6th", "7th", "Oct",
                                                "9th", "10th", "11th", "12th", "13th", "14th", "15th", "2 Oct" };

    if (degrees >= 16 || degrees <= -16)
        return "Out of range";

    const auto magnitude = std::abs (degrees);

    const auto& name = (shortForm ? shortNames : longNames)[magnitude];

    if (degrees > 0)
        return "+" + name;

    if (degrees < 0)
        return "-" + name;

    return name;
}

int transformSemitoneToScaleDegree (int semitones)
{
    return 7 * floorDiv (semitones, 12) + semitoneToScaleDegree[floorMod (semitones, 12)];
}

int transformScaleDegreeToSemitone (int degrees)
{
    return 12 * floorDiv (degrees, 7) + intervals[floorMod (degrees, 7)];
}

juce::XmlElement* addOrSetXmlChild (juce::XmlElement* parent,
                                    const juce::String& tag,
                                    const juce::String& id,
                                    const juce::String& value,
                                    const std::optional<juce::String>& index)
{
    if (parent == nullptr)
        return nullptr;

    for (auto* child : parent->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (tag)
            && child->getStringAttribute (XML_ID_ATTR) == id
            && (! index.has_value() || child->getStringAttribute (XML_INDEX_ATTR) == *index))
        {
            child->setAttribute (XML_VALUE_ATTR, value);
            return child;
        }
    }

    auto* added = parent->createNewChildElement (tag);
    added->setAttribute (XML_ID_ATTR, id);

    if (index.has_value())
        added->setAttribute (XML_INDEX_ATTR, *index);

    added->setAttribute (XML_VALUE_ATTR, value);
    return added;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    constexpr int maxDepth = 256;
    auto depth = 0;
    auto insideRoot = false;
    auto p = text.getCharPointer();

    // Moves past the next occurrence of end; false when there is none.
    const auto skipPast = [&p] (const char* end)
    {
        const auto index = p.indexOf (juce::CharPointer_ASCII (end));

        if (index < 0)
            return false;

        p += index + (int) std::strlen (end);
        return true;
    };

    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '<')
            continue;

        const auto next = *p;
        auto found = true;

        if (next == '?')
        {
            if (insideRoot)
                return {};

            found = skipPast ("?>");
        }
        else if (next == '!')
        {
            if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
                found = skipPast ("-->");
            else if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
                found = skipPast ("]]>");
            else
                found = skipPast (">");
        }
        else if (next == '/')
        {
            depth = juce::jmax (0, depth - 1);
            found = skipPast (">");
        }
        else
        {
            insideRoot = true;

            if (++depth > maxDepth)
                return {};

            // To the end of the start tag, over quoted values that may hold '>'.
            for (juce::juce_wchar previous = 0;;)
            {
                const auto c = p.getAndAdvance();

                if (c == 0)
                {
                    found = false;
                    break;
                }

                if (c == '"' || c == '\'')
                {
                    while (! p.isEmpty() && p.getAndAdvance() != c) {}
                }
                else if (c == '>')
                {
                    if (previous == '/')
                        --depth;

                    break;
                }

                previous = c;
            }
        }

        if (! found)
            break;
    }

    return juce::parseXML (text);
}
} // namespace VireonCommon
