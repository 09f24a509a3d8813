#include "common/VireonCommon.h"

#include "common/ModulatorProgression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// For a positive divisor; the remainder is taken directly, so no product can overflow.
int floorMod (int value, int divisor)
{
    const auto remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}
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

namespace
{
// The first of the entries nearest to position; (int) position for none. Selected
// without a branch: which entry is nearer changes from one note to the next, and
// a mispredicted branch on each entry cost more than the rest of the search.
int nearestPitchClass (double position, const juce::Array<int>& pitchClasses) noexcept
{
    int candidate = (int) position;
    double best = 1000000.0;

    for (const auto entry : pitchClasses)
    {
        const auto distance = std::abs (position - (double) entry);
        const auto nearer = distance < best;
        best = nearer ? distance : best;
        candidate = nearer ? entry : candidate;
    }

    return candidate;
}

// quantizeNote() with the search for the nearest entry given: nearest (position)
// for a position within the octave.
template <typename Nearest>
int quantizeWith (double pitch, const juce::Array<int>& pitchClasses, Nearest&& nearest)
{
    // A non-finite or absurd pitch would never leave the octave search below (or
    // overflow the int result); keep it well beyond the MIDI range but bounded.
    pitch = std::isfinite (pitch) ? juce::jlimit (-maxQuantizedPitch, maxQuantizedPitch, pitch) : 0.0;

    if (pitchClasses.isEmpty())
        return (int) std::nearbyint (pitch); // default rounding mode: halves to even

    // The octave is the floor of pitch / 12, position what is left of the pitch in
    // it: one subtraction, exact but for the one rounding of a negative pitch's
    // remainder. The division may round across an octave's edge; the remainder
    // of the neighbouring octave settles it.
    auto octave = (int) std::floor (pitch / 12.0);
    auto position = pitch - 12.0 * octave;

    while (position < 0.0)
        position = pitch - 12.0 * --octave;

    while (position >= 12.0 && pitch - 12.0 * (octave + 1) >= 0.0)
        position = pitch - 12.0 * ++octave;

    return nearest (position) + 12 * octave;
}
} // namespace

int quantizeNote (double pitch, const juce::Array<int>& pitchClasses)
{
    return quantizeWith (pitch, pitchClasses, [&pitchClasses] (double position) { return nearestPitchClass (position, pitchClasses); });
}

bool PitchQuantizer::refreshTable (const juce::Array<int>& pitchClasses) noexcept
{
    const auto size = pitchClasses.size();

    if (size > maxEntries)
        return false;

    if (size != numEntries || ! std::equal (pitchClasses.begin(), pitchClasses.end(), entries.begin()))
    {
        numEntries = size;
        std::copy (pitchClasses.begin(), pitchClasses.end(), entries.begin());

        for (size_t step = 0; step < nearest.size(); ++step)
            nearest[step] = nearestPitchClass ((double) step * 0.5, pitchClasses);
    }

    return true;
}

int PitchQuantizer::quantize (double pitch, const juce::Array<int>& pitchClasses) noexcept
{
    if (! refreshTable (pitchClasses))
        return quantizeNote (pitch, pitchClasses);

    // A pitch on the grid within range: its octave and its step in the octave, in
    // whole numbers, are exactly what the search below finds for it (the division
    // by 12 is exact at multiples of 12 and far from them elsewhere), without the
    // division's wait.
    const auto twice = pitch * 2.0;

    if (numEntries > 0 && std::abs (twice) <= 2.0 * maxQuantizedPitch && twice == (double) (int) twice)
        return fromTable ((int) twice);

    return quantizeWith (pitch, pitchClasses, [this, &pitchClasses] (double position)
    {
        // Exact for a position on the grid, which its table entry was found for.
        const auto twicePosition = position * 2.0;
        const auto step = (int) twicePosition;

        if (step >= 0 && step < (int) nearest.size() && (double) step == twicePosition)
            return nearest[(size_t) step];

        return nearestPitchClass (position, pitchClasses);
    });
}

int PitchQuantizer::quantizeHalfSteps (int halfSteps, const juce::Array<int>& pitchClasses) noexcept
{
    static_assert (maxTableHalfSteps == (int) (2.0 * maxQuantizedPitch));

    // Within range every whole number of half semitones lies on the table's grid,
    // as quantize() finds for its double.
    if (std::abs ((juce::int64) halfSteps) <= (juce::int64) (2.0 * maxQuantizedPitch) && refreshTable (pitchClasses)
        && numEntries > 0)
        return fromTable (halfSteps);

    return quantize (halfSteps * 0.5, pitchClasses);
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
    // Degrees beyond about 1.25e9 (a damaged stored value) would overflow: the result
    // saturates instead.
    const auto semitones = (juce::int64) 12 * floorDiv (degrees, 7) + intervals[floorMod (degrees, 7)];
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), semitones);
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

    return appendXmlChild (*parent, tag, id, value, index);
}

juce::XmlElement* appendXmlChild (juce::XmlElement& parent,
                                  const juce::Identifier& tag,
                                  const juce::String& id,
                                  const juce::String& value,
                                  const std::optional<juce::String>& index)
{
    // Made once: an identifier made from text is looked up in the framework's
    // string pool, under its lock.
    static const juce::Identifier idAttribute { XML_ID_ATTR }, indexAttribute { XML_INDEX_ATTR }, valueAttribute { XML_VALUE_ATTR };

    auto* added = new juce::XmlElement (tag);
    parent.addChildElement (added);
    added->setAttribute (idAttribute, id);

    if (index.has_value())
        added->setAttribute (indexAttribute, *index);

    added->setAttribute (valueAttribute, value);
    return added;
}

namespace
{
// Checks that a text is plain XML of the kind the plug-in and the framework write:
// an optional declaration, comments, one root element nested at most maxDepth
// levels, quoted attributes (each name once per element: of two, the framework
// answers with the first and writes both back, so a value read is not the value
// kept), the five named entities and numeric ones, CDATA.
// Nothing else reaches the framework's parser: it recovers from errors by reading
// on from odd places, never returns from a processing instruction followed by text
// inside an element, resolves DTD entities and recurses once per level of nesting.
class PlainXmlCheck
{
public:
    static constexpr int maxDepth = 256;

    explicit PlainXmlCheck (const juce::String& text) : p (text.getCharPointer()) {}

    bool run()
    {
        skipSpace();

        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return false;

        if (! skipCommentsAndSpace() || *p != '<' || ! element() || ! skipCommentsAndSpace())
            return false;

        return p.isEmpty();
    }

private:
    static bool isNameChar (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (const char* prefix) const
    {
        return p.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    }

    bool skipPast (const char* end)
    {
        const auto index = p.indexOf (juce::CharPointer_ASCII (end));

        if (index < 0)
            return false;

        p += index + (int) std::strlen (end);
        return true;
    }

    bool skipSpace()
    {
        const auto start = p;
        p = p.findEndOfWhitespace();
        return p != start;
    }

    bool skipCommentsAndSpace()
    {
        for (skipSpace(); startsWith ("<!--"); skipSpace())
            if (! skipPast ("-->"))
                return false;

        return true;
    }

    bool name()
    {
        if (! isNameChar (*p))
            return false;

        while (isNameChar (*p))
            ++p;

        return true;
    }

    // After the '&': a named entity or a character number up to U+10FFFF, and ';'.
    bool entity()
    {
        for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (named))
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const auto hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        juce::int64 code = 0;
        auto digits = 0;

        for (;; ++p, ++digits)
        {
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue (*p) : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);

            if (value < 0)
                break;

            code = code * (hex ? 16 : 10) + value;

            if (code > 0x10ffff)
                return false;
        }

        if (digits == 0 || *p != ';')
            return false;

        ++p;
        return true;
    }

    // Characters up to end, where '<' is refused and '&' starts an entity.
    bool characters (juce::juce_wchar end)
    {
        for (;;)
        {
            const auto c = *p;

            if (c == end)
                return true;

            if (c == 0 || c == '<')
                return false;

            if (c == '&')
            {
                ++p;

                if (! entity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    enum class Tag
    {
        broken,
        empty,
        opened
    };

    // After a start tag's name: its attributes and its end.
    Tag attributes()
    {
        // Most elements have a few attributes: their names are kept in place, and
        // only an element with more takes a set.
        std::array<std::string_view, 8> firstNames;
        size_t numFirstNames = 0;
        std::set<std::string_view> moreNames;

        const auto isNewName = [&] (std::string_view attributeName)
        {
            for (size_t i = 0; i < numFirstNames; ++i)
                if (firstNames[i] == attributeName)
                    return false;

            if (numFirstNames < firstNames.size())
            {
                firstNames[numFirstNames++] = attributeName;
                return true;
            }

            return moreNames.insert (attributeName).second;
        };

        for (;;)
        {
            const auto spaced = skipSpace();

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                return Tag::empty;
            }

            if (*p == '>')
            {
                ++p;
                return Tag::opened;
            }

            const auto nameStart = p;

            if (! spaced || ! name())
                return Tag::broken;

            // Name characters are ASCII: one byte each.
            if (! isNewName ({ nameStart.getAddress(), (size_t) (p.getAddress() - nameStart.getAddress()) }))
                return Tag::broken;

            skipSpace();

            if (*p != '=')
                return Tag::broken;

            ++p;
            skipSpace();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return Tag::broken;

            ++p;

            if (! characters (quote))
                return Tag::broken;

            ++p;
        }
    }

    // From the root's '<' to the end of its end tag, without recursion.
    bool element()
    {
        for (auto depth = 0;;)
        {
            ++p;

            if (! name())
                return false;

            const auto tag = attributes();

            if (tag == Tag::broken)
                return false;

            if (tag == Tag::opened && ++depth > maxDepth)
                return false;

            if (depth == 0)
                return true;

            // Content up to the next start tag, closing levels on the way.
            for (;;)
            {
                if (! characters ('<'))
                    return false;

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    p += 2;

                    if (! name())
                        return false;

                    skipSpace();

                    if (*p != '>')
                        return false;

                    ++p;

                    if (--depth == 0)
                        return true;
                }
                else if (isNameChar (p[1]))
                {
                    break;
                }
                else
                {
                    return false;
                }
            }
        }
    }

    juce::CharPointer_UTF8 p;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    if (! PlainXmlCheck (text).run())
        return {};

    return juce::parseXML (text);
}

size_t getUtf8SequenceLength (const juce::uint8* text, size_t available) noexcept
{
    if (available == 0)
        return 0;

    const auto lead = text[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    juce::uint32 codePoint = 0;

    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
        codePoint = lead & 0x1fu;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        codePoint = lead & 0x0fu;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        codePoint = lead & 0x07u;
    }
    else
    {
        return 0;
    }

    if (length > available)
        return 0;

    for (size_t i = 1; i < length; ++i)
    {
        if ((text[i] & 0xc0) != 0x80)
            return 0;

        codePoint = (codePoint << 6) | (text[i] & 0x3fu);
    }

    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

    return (overlong || surrogate || codePoint > 0x10ffff) ? 0 : length;
}

bool isWellFormedUtf8 (const char* text, size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);

    for (size_t i = 0; i < length;)
    {
        const auto sequence = getUtf8SequenceLength (bytes + i, length - i);

        if (sequence == 0)
            return false;

        i += sequence;
    }

    return true;
}

namespace
{
// Text made in one go from code points that are all Unicode scalar values: the
// string is sized and filled by the same count.
juce::String textFromCodePoints (std::vector<juce::juce_wchar>& codePoints)
{
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}

juce::String textFromUtf16 (const juce::uint8* bytes, size_t length, bool bigEndian)
{
    const auto unitAt = [bytes, bigEndian] (size_t i)
    { return bigEndian ? (juce::uint32) (bytes[2 * i] << 8 | bytes[2 * i + 1]) : (juce::uint32) (bytes[2 * i + 1] << 8 | bytes[2 * i]); };

    const auto units = length / 2;
    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (units + 1);

    for (size_t i = 0; i < units; ++i)
    {
        const auto unit = unitAt (i);

        if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < units && unitAt (i + 1) >= 0xdc00 && unitAt (i + 1) <= 0xdfff)
            codePoints.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (unitAt (++i) - 0xdc00)));
        else if (unit >= 0xd800 && unit <= 0xdfff)
            codePoints.push_back (0xfffd); // half of a pair without its other half
        else
            codePoints.push_back ((juce::juce_wchar) unit);
    }

    return textFromCodePoints (codePoints);
}
} // namespace

juce::String textFromBytes (const char* bytes, size_t length)
{
    if (length == 0)
        return {};

    if (isWellFormedUtf8 (bytes, length))
        return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + length));

    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (length + 1);

    for (size_t i = 0; i < length; ++i)
        codePoints.push_back (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) bytes[i]));

    return textFromCodePoints (codePoints);
}

juce::String textFromFileBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (size >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
        return textFromUtf16 (bytes + 2, size - 2, bytes[0] == 0xfe);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return textFromBytes (reinterpret_cast<const char*> (bytes + 3), size - 3);

    return textFromBytes (static_cast<const char*> (data), size);
}

juce::String textFromFileBytes (const juce::MemoryBlock& block)
{
    return textFromFileBytes (block.getData(), block.getSize());
}

juce::String withoutControlCharacters (const juce::String& text)
{
    std::vector<juce::juce_wchar> kept;
    kept.reserve ((size_t) text.length() + 1);

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();

        if (character >= 0x20 && ! (character >= 0x7f && character <= 0x9f))
            kept.push_back (character);
    }

    return textFromCodePoints (kept);
}
} // namespace VireonCommon
