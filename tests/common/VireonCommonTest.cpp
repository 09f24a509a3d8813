/*
 * Pins the exact results of the shared helpers for names, note quantizing, durations, scale
 * degrees, XML and text from outside. Tables pair inputs with expected values, and the failure
 * message prints the input, so a broken row can be found without a debugger. Two tests work
 * differently. The kept quantizer is measured against quantizeNote itself, so a change to the
 * rounding rules belongs in the quantizeNote tables first. The XML child test runs as one sequence
 * on a single parent, where later steps rely on elements the earlier ones left.
 */
#include "common/ModulatorProgression.h"
#include "common/VireonCommon.h"
#include "plugin/PluginIds.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VireonCommon;

// The expected texts are spelled out and not derived from the constants, so changing the text of a
// listed key fails here before states saved under the old text stop matching.
TEST (VireonCommonNames, SavedStateKeysReadAsTheirNames)
{
    const std::pair<const juce::String*, const char*> keys[] {
        { &saveStateVersionNumber, "saveStateVersionNumber" },
        { &saveStateConnectedToClient, "saveStateConnectedToClient" },
        { &saveStateConnectedClientId, "saveStateConnectedClientId" },
        { &saveStateConnectedClientType, "saveStateConnectedClientType" },
        { &saveStatePlaybackSyncing, "saveStatePlaybackSyncing" },
        { &saveStateRootNote, "saveStateRootNote" },
        { &saveStateOctave, "saveStateOctave" },
        { &saveStateActiveLooperOrOutputCount, "saveStateActiveLooperOrOutputCount" },
        { &saveStateSequenceLengthBars, "saveStateSequenceLengthBars" },
        { &saveStateSequencerLengthType, "saveStateSequencerLengthType" },
        { &saveStateScaleOption, "saveStateScaleOption" },
        { &saveStateScaleHasBeenSet, "saveStateScaleHasBeenSet" },
        { &saveStateQuantizedPitch, "saveStateQuantizedPitch" },
        { &saveStateSlideTimeSeconds, "saveStateSlideTimeSeconds" },
        { &saveStateLooperReverse, "saveStateLooperReverse" },
        { &saveStateModuleType, "saveStateModuleType" },
        { &saveStatePlaybackNoteControlActive, "saveStatePlaybackNoteControlActive" },
        { &saveStateStartPlaybackNote, "saveStateStartPlaybackNote" },
        { &saveStateStopPlaybackNote, "saveStateStopPlaybackNote" },
        { &saveStateLatchingNotePlayback, "saveStateLatchingNotePlayback" },
        { &saveStateCcControlPlaybackNote, "saveStateCcControlPlaybackNote" },
        { &saveStatePlaybackNotePauseOnStop, "saveStatePlaybackNotePauseOnStop" },
        { &saveStateCurrentDestination, "saveStateCurrentDestination" },
    };

    for (const auto& [constant, text] : keys)
        EXPECT_EQ (*constant, text);
}

// The three attribute names are the ones addOrSetXmlChild writes, in the order id, index, value,
// as its own test checks.
TEST (VireonCommonNames, ElementsAreUpperCaseAndAttributesLowerCase)
{
    EXPECT_EQ (psmChildElementName, "PSM");
    EXPECT_EQ (moduleChildElementName, "MODULE");
    EXPECT_EQ (globalChildElementName, "GLOBAL");
    EXPECT_EQ (parameterAssignmentElementName, "ASSIGNMENT");
    EXPECT_EQ (XML_ID_ATTR, "id");
    EXPECT_EQ (XML_VALUE_ATTR, "value");
    EXPECT_EQ (XML_INDEX_ATTR, "index");
}

TEST (VireonCommonNames, PluginIds)
{
    EXPECT_EQ (parameterIdentifier.toString(), "QZVOstrelle");
    EXPECT_EQ (externalPlayParameterId, "externalPlay");
    EXPECT_EQ (midiOutputChannel1ParameterId, "midiOutputChannel1");
    EXPECT_EQ (midiOutputChannel4ParameterId, "midiOutputChannel4");
    EXPECT_EQ (max4LiveToggleTransport, "max4LiveToggleTransport");

    // Numbered from 1 to 32 without leading zeros.
    for (int i = 0; i < numAssignableParameters; ++i)
        EXPECT_EQ (assignableParameterIds[(size_t) i], "assignableParameterId" + juce::String (i + 1));

    // 9 and 10 sit on either side of the step from one digit to two, where a padded number would
    // show.
    EXPECT_EQ (assignableParameterId9, "assignableParameterId9");
    EXPECT_EQ (assignableParameterId10, "assignableParameterId10");
}

// The pitch is split into an octave, rounded down, and a position from 0 up to 12; the nearest
// entry replaces the position. For 61.4 the octave starts at 60 and the position is 1.4, which is
// 1.4 from entry 0 and 2.6 from entry 4, so the result is 60. For 128.0 the octave starts at 120
// and position 8 goes to entry 7, giving 127.
TEST (VireonCommonQuantize, SnapsToTheSetWithinItsOctave)
{
    const juce::Array<int> triad { 0, 4, 7 };
    const juce::Array<int> fifths { 0, 7 };
    const juce::Array<int> empty;

    const struct
    {
        double pitch;
        // Held by reference, so the arrays named above have to outlive the table.
        const juce::Array<int>& set;
        int expected;
    } cases[] {
        { 61.4, triad, 60 },
        { 62.0, triad, 60 },  // tie between 0 and 4: the first entry wins
        { 63.0, triad, 64 },
        { 66.0, triad, 67 },
        { -0.5, fifths, -5 }, // octave -1, position 11.5, nearest entry 7
        { 11.9, fifths, 7 },  // the next octave's 0 is never considered
        { -12.0, fifths, -12 },
        { 128.0, triad, 127 },
        { 62.5, empty, 62 },  // halves go to the even neighbour
        { 63.5, empty, 64 },
        { -2.5, empty, -2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quantizeNote (c.pitch, c.set), c.expected) << "pitch " << c.pitch;
}

// The octave of 60.0 starts at 60 and the entry is simply added: 60 + 14 = 74. Folding 14 into the
// octave would give 62.
TEST (VireonCommonQuantize, EntriesOutsideTheOctaveAreUsedUnchanged)
{
    EXPECT_EQ (quantizeNote (60.0, { 14 }), 74);
}

// Converting NaN or a double beyond the int range to int is undefined in C++, so such pitches have
// to be caught before the result becomes an int. NaN gives 0 with or without a set.
TEST (VireonCommonQuantize, NonFiniteAndHugePitchesReturn)
{
    const juce::Array<int> set { 0, 7 };
    const auto inf = std::numeric_limits<double>::infinity();

    EXPECT_EQ (quantizeNote (std::nan (""), set), 0);
    EXPECT_EQ (quantizeNote (std::nan (""), {}), 0);

    for (const auto pitch : { inf, -inf, 1.0e300, -1.0e300 })
    {
        // The bound is 10000 plus one octave of 12. The exact result for huge pitches is left
        // open; only its size is limited.
        EXPECT_LE (std::abs (quantizeNote (pitch, set)), 10012) << pitch;
        EXPECT_LE (std::abs (quantizeNote (pitch, {})), 10012) << pitch;
    }
}

// The quantiser a module keeps answers as quantizeNote does, for pitches on and
// off its half-semitone grid, across octaves and their edges, for sets larger
// than its table, and after the set changes under it (same size, other entries).
TEST (VireonCommonQuantize, KeptQuantizerAnswersAsQuantizeNote)
{
    // The first two sets differ only in their last entry, so a quantizer that noticed a change by
    // size alone would keep answering for the old set. The others bring an unsorted set, entries
    // outside the octave, an empty set and a thirteenth entry that repeats 3.
    const juce::Array<int> sets[] {
        { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 4, 5, 7, 9, 10 }, { 11, 4, 7, 0 }, { 0, 4 }, { 14 }, { -3, 5 }, {},
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3 },
    };

    const auto inf = std::numeric_limits<double>::infinity();
    // 9999.5 to 10000.5 step across the edge of the range, while 0.25, 61.4 and -12.7 fall between
    // half semitones and cannot be looked up on that grid.
    juce::Array<double> pitches { std::nan (""), inf, -inf, 1.0e300, -1.0e300, 9999.5, 10000.0, 10000.5, -10000.5, 0.25, -0.0, 61.4, -12.7 };

    // Covers pitches -30.0 to 150.0, so both ends of the MIDI range 0 to 127 are crossed.
    for (int halfSteps = -60; halfSteps <= 300; ++halfSteps)
        pitches.add (halfSteps * 0.5);

    VireonCommon::PitchQuantizer quantizer;

    // One quantizer serves the whole loop, so what it kept for one set is still there when the
    // next arrives. The second round also goes from the last set back to the first. ASSERT stops
    // at the first mismatch, since one wrong entry would otherwise print a great many.
    for (int round = 0; round < 2; ++round)
        for (const auto& set : sets)
            for (const auto pitch : pitches)
                ASSERT_EQ (quantizer.quantize (pitch, set), quantizeNote (pitch, set)) << "pitch " << pitch << ", set of " << set.size();

    // The same in whole half semitones: negative octaves, the range's edges and
    // values far beyond it.
    juce::Array<int> halfSteps { 19999, 20000, 20001, -20000, -20001, 1 << 30, -(1 << 30), std::numeric_limits<int>::max(),
                                 std::numeric_limits<int>::min() };

    for (int h = -60; h <= 300; ++h)
        halfSteps.add (h);

    // Halving an int is exact in a double, so both functions are asked about the same pitch: 19999
    // half steps are 9999.5, and the lowest int is -1073741824.0. The quantizer still holds what
    // the loop above left in it.
    for (int round = 0; round < 2; ++round)
        for (const auto& set : sets)
            for (const auto h : halfSteps)
                ASSERT_EQ (quantizer.quantizeHalfSteps (h, set), quantizeNote (h * 0.5, set)) << "half steps " << h << ", set of " << set.size();
}

// At 120 beats a minute a beat lasts 0.5 s, which is 24000 samples at 48000 Hz, and a bar of four
// beats is 96000. Note value 2 gives 4000, a twenty-fourth of a bar, and 22 gives 16 bars, 16 *
// 96000 = 1536000. Without sync only the seconds count: 2.0 * 48000 = 96000, whatever the note
// value. Note value 9 and 0.5 s happen to agree, so the other rows are what tell the two modes
// apart.
TEST (VireonCommonDuration, RegularDurationInSamples)
{
    const struct
    {
        bool synced;
        int noteValue;
        double seconds;
        double expected;
    } cases[] {
        { true, 9, 0.5, 24000.0 },
        { true, 2, 0.5, 4000.0 },
        { true, 22, 0.5, 1536000.0 },
        { true, 14, 0.5, 96000.0 },
        { true, 30, 0.5, 96000.0 }, // outside the table: one bar
        { true, -1, 0.5, 96000.0 },
        { false, 9, 0.5, 24000.0 },
        { false, 9, 2.0, 96000.0 },
    };

    for (const auto& c : cases)
    {
        ModulatorProgression progression;
        progression.synced = c.synced;
        progression.noteValue = c.noteValue;
        progression.seconds = c.seconds;
        EXPECT_DOUBLE_EQ (getRegularDuration (progression, 120.0, 48000.0), c.expected)
            << "synced " << c.synced << " note value " << c.noteValue;
    }
}

TEST (VireonCommonDuration, NoteValueTableLabels)
{
    EXPECT_EQ (getNoteValueShortLabel (0), "64th");
    EXPECT_EQ (getNoteValueShortLabel (9), "Quarter");
    EXPECT_EQ (getNoteValueLongLabel (4), "Dotted sixteenth note");
    EXPECT_EQ (getNoteValueShortLabel (22), "16 bars");
    EXPECT_EQ (getNoteValueLongLabel (22), "16 whole notes");
    // The length is a fraction of a whole bar: 3/16 is an eighth plus a sixteenth, a dotted
    // eighth.
    EXPECT_DOUBLE_EQ (getNoteValueBars (7), 3.0 / 16.0);
}

// From 24 up the octave number is note / 12 - 2: 60 gives 5 - 2 = 3, and 127 gives 10 - 2 = 8 with
// 7 left over, a G. Notes 0 and 12 both read C-1, so a name cannot be turned back into one note
// number. Below 0 the letters keep running downward, from B at -1 to C at -12.
TEST (VireonCommonNames, MidiNoteNames)
{
    const std::pair<int, const char*> cases[] {
        { 0, "C-1" }, { 11, "B-1" }, { 12, "C-1" }, { 23, "B-1" }, { 24, "C0" },
        { 60, "C3" }, { 61, "C#3" }, { 127, "G8" }, { -1, "B-2" }, { -12, "C-2" }, { -13, "B-3" },
    };

    for (const auto& [note, name] : cases)
        EXPECT_EQ (midiNoteToName (note), name) << "note " << note;
}

// Intervals count the root as one, so a distance of 4 degrees is called a fifth and 1 a second.
// The names end at 15 degrees on either side. The lowest int is tried because its absolute value
// does not fit an int.
TEST (VireonCommonNames, ScalarToneNames)
{
    const struct
    {
        int degrees;
        bool shortForm;
        const char* expected;
    } cases[] {
        { 0, false, "Root" }, { 0, true, "Root" }, { 4, false, "+5th" }, { -7, false, "-Octave" },
        { -7, true, "-Oct" }, { 15, false, "+2 Octaves" }, { 15, true, "+2 Oct" }, { 1, true, "+2nd" },
        { -16, false, "Out of range" }, { 16, true, "Out of range" }, { std::numeric_limits<int>::min(), true, "Out of range" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getScalarToneName (c.degrees, c.shortForm), c.expected) << "degrees " << c.degrees;
}

// Octaves are rounded down and the rest is looked up in the major scale. For -13 semitones that is
// octave -2 with 11 left over: 7 * -2 + 6 = -8 degrees. Rounding toward zero would leave a
// negative rest with no place in the scale.
TEST (VireonCommonScaleDegrees, ConversionsBothWays)
{
    const std::pair<int, int> semitoneToDegree[] { { 7, 4 }, { 12, 7 }, { -1, -1 }, { 1, 1 }, { 0, 0 }, { -12, -7 }, { -13, -8 }, { 11, 6 } };
    const std::pair<int, int> degreeToSemitone[] { { 4, 7 }, { 7, 12 }, { -1, -1 }, { 1, 2 }, { 0, 0 }, { -7, -12 }, { -8, -13 }, { 6, 11 } };

    for (const auto& [semitones, degrees] : semitoneToDegree)
        EXPECT_EQ (transformSemitoneToScaleDegree (semitones), degrees) << "semitones " << semitones;

    for (const auto& [degrees, semitones] : degreeToSemitone)
        EXPECT_EQ (transformScaleDegreeToSemitone (degrees), semitones) << "degrees " << degrees;

    // Not inverse: a chromatic semitone maps to the degree below it.
    EXPECT_EQ (transformScaleDegreeToSemitone (transformSemitoneToScaleDegree (1)), 2);

    // Any stored value converts without overflow; degrees past the int range saturate.
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    // Division truncates toward zero: the lowest int is 12 * -178956970 - 8. One octave further
    // down leaves a rest of 4, which is why 1 is subtracted and 4 is looked up.
    EXPECT_EQ (transformSemitoneToScaleDegree (lowest), 7 * (lowest / 12 - 1) + transformSemitoneToScaleDegree (4));
    // The highest int is 12 * 178956970 + 7, so no correction is needed and the rest is 7.
    EXPECT_EQ (transformSemitoneToScaleDegree (highest), 7 * (highest / 12) + transformSemitoneToScaleDegree (7));
    // Seven degrees become twelve semitones, so the result outgrows its input: the highest int
    // would come to about 3.7 billion.
    EXPECT_EQ (transformScaleDegreeToSemitone (lowest), lowest);
    EXPECT_EQ (transformScaleDegreeToSemitone (highest), highest);
}

// The function looks for a child by tag, id and, when one is given, index. It changes the value of
// a match or appends a new element, and returns the element either way, so comparing pointers
// shows which happened. The parent owns the elements returned. A null parent gives null.
TEST (VireonCommonXml, AddOrSetXmlChild)
{
    EXPECT_EQ (addOrSetXmlChild (nullptr, "PSM", "a", "1"), nullptr);

    juce::XmlElement parent ("ROOT");

    auto* first = addOrSetXmlChild (&parent, "PSM", "saveStateQuantizedPitch", "0", juce::String ("0"));
    ASSERT_NE (first, nullptr);
    // Attributes are read by position here, which fixes the order in which they are written out.
    EXPECT_EQ (first->getAttributeName (0), "id");
    EXPECT_EQ (first->getAttributeName (1), "index");
    EXPECT_EQ (first->getAttributeName (2), "value");

    // Same tag, id and index: the value changes, nothing is appended.
    EXPECT_EQ (addOrSetXmlChild (&parent, "PSM", "saveStateQuantizedPitch", "4", juce::String ("0")), first);
    EXPECT_EQ (parent.getNumChildElements(), 1);
    EXPECT_EQ (first->getStringAttribute ("value"), "4");

    // The tag matches in any letter case.
    EXPECT_EQ (addOrSetXmlChild (&parent, "psm", "saveStateQuantizedPitch", "5", juce::String ("0")), first);
    EXPECT_EQ (parent.getNumChildElements(), 1);

    // The same id with another index is another element.
    auto* second = addOrSetXmlChild (&parent, "PSM", "saveStateQuantizedPitch", "7", juce::String ("1"));
    EXPECT_NE (second, first);
    // The parent now holds index 0 and index 1 under one id, which the lookup without an index
    // below depends on.
    EXPECT_EQ (parent.getNumChildElements(), 2);

    // Without an index the first element with that id is updated, whatever its index.
    EXPECT_EQ (addOrSetXmlChild (&parent, "PSM", "saveStateQuantizedPitch", "9"), first);
    EXPECT_EQ (first->getStringAttribute ("value"), "9");
    EXPECT_EQ (first->getStringAttribute ("index"), "0");

    // The id is compared case-sensitively; other attributes of a match stay.
    first->setAttribute ("extra", "kept");
    // The extra attribute is set before this so that the update two lines on has something to lose
    // if it rebuilt the element.
    EXPECT_NE (addOrSetXmlChild (&parent, "PSM", "SAVESTATEQUANTIZEDPITCH", "1"), first);
    EXPECT_EQ (parent.getNumChildElements(), 3);
    addOrSetXmlChild (&parent, "PSM", "saveStateQuantizedPitch", "2", juce::String ("0"));
    EXPECT_EQ (first->getStringAttribute ("extra"), "kept");

    // A new element without an index carries only id and value.
    auto* plain = addOrSetXmlChild (&parent, "MODULE", "saveStateModuleType", "3");
    EXPECT_EQ (plain->getNumAttributes(), 2);
    EXPECT_EQ (plain->getTagName(), "MODULE");
}

// parseXml returns null for text that uses processing instructions, a DOCTYPE, unknown entities,
// repeated attributes, a second root or more than 256 nested levels.
TEST (VireonCommonXml, OnlyPlainXmlIsParsed)
{
    // The opening tag can be replaced while the closing one stays </a>, so the same depth can be
    // built from tags that are harder to scan.
    const auto nested = [] (int levels, const char* open = "<a>")
    {
        juce::String text;
        for (int i = 0; i < levels; ++i)
            text << open;
        for (int i = 0; i < levels; ++i)
            text << "</a>";
        return text;
    };

    // What the framework writes has to be readable again, including escaped markup, quotes and a
    // non-ASCII letter.
    juce::XmlElement written ("ROOT");
    auto* child = written.createNewChildElement ("PSM");
    child->setAttribute ("id", juce::CharPointer_UTF8 ("a<b>&\"'c\xc3\xa9"));
    child->addTextElement ("t & <u>");

    // Inside a comment or CDATA, <?p?> is only text and does no harm; outside them it rejects the
    // document. Attribute names are compared whole and within one element: bc repeats neither b
    // nor c, a10 is not a1, and a nested element may use its parent's names again. Repeats are
    // placed near both ends of lists of nine and ten. The last row hides /> and </a> in quoted
    // values, where they must not count as closing a level.
    const std::pair<juce::String, bool> cases[] {
        { written.toString(), true },
        { R"(<?xml version="1.0" encoding="UTF-8"?><!-- c --><PSM id='a' value="&#x41;&#66;&lt;"/> )", true },
        { "<a>1<!-- <?p?> --><![CDATA[<?p?>]]><b/></a >", true },
        { "<a><?p?>text</a>", false },
        { "<a b=\"1\"/><?p?>", false },
        { R"(<ROOT><PSM id="a="3"/><?p?>text</ROOT>)", false },
        { R"(<!DOCTYPE a [<!ENTITY e "&e;&e;">]><a>&e;</a>)", false },
        { "<a>&unknown;</a>", false },
        { "<a>&#x110000;</a>", false },
        { "<a b=\"<\"/>", false },
        { "<a b=\"1\" c=\"2\" bc=\"3\"/>", true },
        { R"(<ROOT><PARAM id="x" value="1" id="y"/></ROOT>)", false },
        { "<a><b c='1' c='1'/></a>", false },
        { "<a a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10'/>", true },
        { "<a a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a1='1'/>", false },
        { "<a a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10' a9='9'/>", false },
        { "<a a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9'><b a9='9' a1='1'/></a>", true },
        { "<a></a><b/>", false },
        { "not xml", false },
        { nested (256), true },
        { nested (257), false },
        { nested (300, "<a b=\"/>\" c='</a>'>"), false },
    };

    // The message is cut to 80 characters because the nested cases run to thousands.
    for (const auto& [text, parses] : cases)
        EXPECT_EQ (VireonCommon::parseXml (text) != nullptr, parses) << text.substring (0, 80);
}

// One malformed sequence changes how the whole text is read: the bytes are then taken one at a
// time as Windows-1252, including those that would have been valid UTF-8.
TEST (VireonCommonText, BytesFromOutsideAreUtf8WhenWellFormedElseWindows1252)
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    const std::string tail (200, 'x');
    const auto overlongNul = "nul\xc0\x80" + tail + ".mid";

    // C0 80 is malformed UTF-8, so it becomes the two characters U+00C0 and U+20AC. The rows after
    // it try an overlong slash, half of a surrogate pair, a value above U+10FFFF and a sequence
    // cut short. Byte 90 has no character in Windows-1252 and comes out as U+0007.
    const std::pair<std::string, juce::String> nameCases[] {
        { "caf\xc3\xa9", utf8 ("caf\xc3\xa9") },
        { "caf\xe9", utf8 ("caf\xc3\xa9") },
        // An overlong NUL, then a tail the framework would copy past its buffer.
        { overlongNul, utf8 (("nul\xc3\x80\xe2\x82\xac" + tail + ".mid").c_str()) },
        { "\xc0\xaf", utf8 ("\xc3\x80\xc2\xaf") },
        { "\xed\xa0\x80", utf8 ("\xc3\xad\xc2\xa0\xe2\x82\xac") },
        { "\xf4\x90\x80\x80", utf8 ("\xc3\xb4\x07\xe2\x82\xac\xe2\x82\xac") },
        { "\xf0\x9f\x8e", utf8 ("\xc3\xb0\xc5\xb8\xc5\xbd") },
        { "", {} },
    };

    for (const auto& [bytes, expected] : nameCases)
    {
        const auto text = textFromBytes (bytes.data(), bytes.size());
        EXPECT_EQ (text, expected) << bytes;
        // Whatever came in, the result has to be valid UTF-8, so later code can pass it on without
        // checking it again.
        EXPECT_TRUE (isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << bytes;
    }

    // Units are plain numbers so that a lone half of a pair can be written. A leading 0xfeff
    // becomes FF FE or FE FF, the mark that tells the reader the byte order.
    const auto utf16 = [] (bool bigEndian, std::initializer_list<int> units)
    {
        std::string bytes;

        for (const auto unit : units)
        {
            const auto high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }

        return bytes;
    };

    // The mark is dropped and picks the decoding. D83C DFB5 joins to 0x10000 + (0x3C << 10) +
    // 0x3B5 = U+1F3B5, a lone half becomes U+FFFD, and an odd last byte such as the z is ignored.
    // The literals are split before caf and B because those letters are hex digits and would be
    // read as part of the escape.
    const std::pair<std::string, juce::String> fileCases[] {
        { "\xef\xbb\xbf" "caf\xc3\xa9", utf8 ("caf\xc3\xa9") },
        { "\xef\xbb\xbf" "caf\xe9", utf8 ("caf\xc3\xa9") },
        { "\xef\xbb\xbf", {} },
        { overlongNul, utf8 (("nul\xc3\x80\xe2\x82\xac" + tail + ".mid").c_str()) },
        // A character beyond the first plane is one pair of UTF-16 units; a unit of
        // a pair alone is no character.
        { utf16 (false, { 0xfeff, 'A', 0xd83c, 0xdfb5, 0xe9 }), utf8 ("A\xf0\x9f\x8e\xb5\xc3\xa9") },
        { utf16 (true, { 0xfeff, 'A', 0xd83c, 0xdfb5 }) + "z", utf8 ("A\xf0\x9f\x8e\xb5") },
        { utf16 (false, { 0xfeff, 0xd83c, 'B', 0xdfb5 }), utf8 ("\xef\xbf\xbd" "B\xef\xbf\xbd") },
        { utf16 (false, { 0xfeff, 'A', 0xd83c }), utf8 ("A\xef\xbf\xbd") },
    };

    for (const auto& [bytes, expected] : fileCases)
    {
        const auto text = textFromFileBytes (bytes.data(), bytes.size());
        EXPECT_EQ (text, expected) << bytes;
        EXPECT_TRUE (isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << bytes;
    }
}
