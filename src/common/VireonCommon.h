#pragma once

#include <juce_core/juce_core.h>

#include <array>

struct ModulatorProgression;

// Names, keys and musical arithmetic shared by the engine, the chain manager,
// the processor and the editors.
namespace VireonCommon
{
// Element and attribute names of every stored form.
inline const juce::String psmChildElementName { "PSM" };
inline const juce::String moduleChildElementName { "MODULE" };

#ifndef LUMIVANE_VERSION_STRING
 #error "The build defines LUMIVANE_VERSION_STRING from the VERSION file"
#endif

// The product's version, "major.minor.patch": what hosts are told and what the
// update check compares with.
inline const juce::String productVersion { LUMIVANE_VERSION_STRING };

// The value of a chain block's version key. It marks the stored format (blocks
// without it count octaves from 1) and stays as it is whatever the product's version.
inline const juce::String chainFormatMarker { "1.0.6" };

// Saved-state keys of the chain block; each text equals its constant's name.
inline const juce::String saveStateVersionNumber { "saveStateVersionNumber" };
inline const juce::String saveStateConnectedToClient { "saveStateConnectedToClient" };
inline const juce::String saveStateConnectedClientId { "saveStateConnectedClientId" };
inline const juce::String saveStateConnectedClientType { "saveStateConnectedClientType" };
inline const juce::String saveStatePlaybackSyncing { "saveStatePlaybackSyncing" };
inline const juce::String saveStateRootNote { "saveStateRootNote" };
inline const juce::String saveStateOctave { "saveStateOctave" };
inline const juce::String saveStateActiveLooperOrOutputCount { "saveStateActiveLooperOrOutputCount" };
inline const juce::String saveStateSequenceLengthBars { "saveStateSequenceLengthBars" };
inline const juce::String saveStateSequencerLengthType { "saveStateSequencerLengthType" };
inline const juce::String saveStateScaleOption { "saveStateScaleOption" };
inline const juce::String saveStateScaleHasBeenSet { "saveStateScaleHasBeenSet" };
inline const juce::String saveStateQuantizedPitch { "saveStateQuantizedPitch" };
inline const juce::String saveStateSlideTimeSeconds { "saveStateSlideTimeSeconds" };
inline const juce::String saveStateLooperReverse { "saveStateLooperReverse" };
inline const juce::String saveStateModuleType { "saveStateModuleType" };
inline const juce::String saveStatePlaybackNoteControlActive { "saveStatePlaybackNoteControlActive" };
inline const juce::String saveStateStartPlaybackNote { "saveStateStartPlaybackNote" };
inline const juce::String saveStateStopPlaybackNote { "saveStateStopPlaybackNote" };
inline const juce::String saveStateLatchingNotePlayback { "saveStateLatchingNotePlayback" };
inline const juce::String saveStateCcControlPlaybackNote { "saveStateCcControlPlaybackNote" };
inline const juce::String saveStatePlaybackNotePauseOnStop { "saveStatePlaybackNotePauseOnStop" };

inline const juce::String XML_ID_ATTR { "id" };
inline const juce::String XML_VALUE_ATTR { "value" };
inline const juce::String XML_INDEX_ATTR { "index" };

// Note values: index 0..22, each a fixed fraction of a 4/4 bar.
constexpr int numNoteValues = 23;
constexpr int defaultNoteValue = 9; // "Quarter"

double getNoteValueBars (int noteValueIndex);         // 1.0 outside 0..22
juce::String getNoteValueShortLabel (int noteValueIndex);
juce::String getNoteValueLongLabel (int noteValueIndex);

// Major-scale tables: semitone within the octave to degree, degree to semitone.
inline constexpr int semitoneToScaleDegree[12] { 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6 };
inline constexpr int intervals[7] { 0, 2, 4, 5, 7, 9, 11 };

// Snaps a pitch to the nearest pitch class of the set within its own octave; ties
// go to the entry met first. An empty set rounds halves to the even neighbour.
int quantizeNote (double pitch, const juce::Array<int>& pitchClasses);

// quantizeNote() for repeated use with the same set, with the same results: it
// keeps a copy of the set and, for each half semitone of the octave, the entry
// that spot snaps to. A pitch on that grid (a lane value plus root and octave, a
// note plus a scale degree's offset) is looked up; any other pitch, and a set of
// more than twelve entries, is searched. One thread at a time: each module keeps
// its own, used under the module's lock.
class PitchQuantizer
{
public:
    int quantize (double pitch, const juce::Array<int>& pitchClasses) noexcept;

    // quantize (halfSteps / 2.0), for a pitch known in half semitones: the same
    // answer without going through a floating-point value.
    int quantizeHalfSteps (int halfSteps, const juce::Array<int>& pitchClasses) noexcept;

    // For a caller quantising many pitches against one scale: brings the table up
    // to date once and says whether quantizeHalfStepsPrepared() may be used.
    bool prepareHalfSteps (const juce::Array<int>& pitchClasses) noexcept { return refreshTable (pitchClasses) && numEntries > 0; }

    // quantizeHalfSteps() against the scale last prepared (prepareHalfSteps() gave
    // true and the scale is unchanged since), without comparing it again.
    int quantizeHalfStepsPrepared (int halfSteps, const juce::Array<int>& pitchClasses) noexcept
    {
        if (halfSteps >= -maxTableHalfSteps && halfSteps <= maxTableHalfSteps)
            return fromTable (halfSteps);

        return quantizeHalfSteps (halfSteps, pitchClasses);
    }

private:
    // Brings the table up to date with the scale; false for a scale too long for it.
    bool refreshTable (const juce::Array<int>& pitchClasses) noexcept;

    // The table's answer for a pitch in half semitones within range.
    int fromTable (int halfSteps) const noexcept
    {
        const auto octave = halfSteps >= 0 ? halfSteps / 24 : -((23 - halfSteps) / 24);
        return nearest[(size_t) (halfSteps - 24 * octave)] + 12 * octave;
    }

    static constexpr int maxEntries = 12;

    // The widest pitch the table answers for, in half semitones: twice the
    // highest pitch quantize() takes.
    static constexpr int maxTableHalfSteps = 20000;

    int numEntries = -1;
    std::array<int, maxEntries> entries {};
    std::array<int, 24> nearest {};
};

// Length of one step of a regular progression, in samples.
double getRegularDuration (const ModulatorProgression& progression, double bpm, double sampleRate);

// "C3" for 60; notes 0..11 and 12..23 both read octave -1.
juce::String midiNoteToName (int note);

// "+5th", "-Oct", "Root", or "Out of range" from 16 degrees on.
juce::String getScalarToneName (int degrees, bool shortForm);

int transformSemitoneToScaleDegree (int semitones);
int transformScaleDegreeToSemitone (int degrees);

// Updates the value of the first child matching tag (ignoring case), id and,
// when given, index; appends a new child when none matches.
juce::XmlElement* addOrSetXmlChild (juce::XmlElement* parent,
                                    const juce::String& tag,
                                    const juce::String& id,
                                    const juce::String& value,
                                    const std::optional<juce::String>& index = std::nullopt);

// Appends a child with the given tag, id, index when given, and value, in that
// attribute order.
juce::XmlElement* appendXmlChild (juce::XmlElement& parent,
                                  const juce::Identifier& tag,
                                  const juce::String& id,
                                  const juce::String& value,
                                  const std::optional<juce::String>& index = std::nullopt);

// Parses XML text from outside (a saved state, a file, a stored module state)
// when it is plain XML of the kind the plug-in writes; anything else gives
// nothing. The framework's parser cannot be given other text safely: after an
// error it reads on from odd places, it never returns from some inputs
// ("<a><?p?>text</a>") and it recurses once per level of nesting (256 levels are
// accepted here).
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

// The length of the well-formed UTF-8 sequence at the start of text (1 to 4), or
// 0 when it is not one: a stray continuation byte, a sequence cut short or with a
// bad continuation, an overlong form, a surrogate or a value above U+10FFFF.
size_t getUtf8SequenceLength (const juce::uint8* text, size_t available) noexcept;

// True when the bytes are well-formed UTF-8 from start to end.
bool isWellFormedUtf8 (const char* text, size_t length) noexcept;

// Bytes from outside (a file's name, an argument) as text: UTF-8 when they are
// well-formed UTF-8 from start to end, otherwise each byte one character of
// Windows-1252. No byte-order mark is looked for. The framework's own decoding is
// never given such bytes: it accepts overlong forms, sizes the string by the
// characters it decodes and then copies the bytes, past the end of its buffer.
juce::String textFromBytes (const char* bytes, size_t length);

// A text file's bytes as text: UTF-16 after its byte-order mark (a pair's half
// without its other half becomes U+FFFD), otherwise as textFromBytes reads them,
// after the UTF-8 byte-order mark if there is one.
juce::String textFromFileBytes (const void* data, size_t size);
juce::String textFromFileBytes (const juce::MemoryBlock& block);

// The text without its control characters (C0, DELETE and C1).
juce::String withoutControlCharacters (const juce::String& text);
} // namespace VireonCommon
