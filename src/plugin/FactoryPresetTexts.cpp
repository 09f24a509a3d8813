/*
 * Builds the stored texts of the factory presets: one XML block for each chain preset, and two
 * fixed blocks of settings for the sibling plugins. Small record builders write a module's
 * settings into bytes, definitions() combines them with chain settings and assignments into a
 * table, and makeChainBlock turns an entry into XML, with the bytes as base64. makeTexts runs
 * these steps and adds the two literals; build() keeps its result for the life of the process. A
 * preset's index in the table is also its index in the texts. Making Morph records draws from the
 * shared random generator, so its seed is saved and restored around the table's construction.
 */
#include "plugin/FactoryPresetTexts.h"

#include "chain/PitchSequencerManager.h"
#include "common/ScaleOption.h"
#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "engine/Brownian.h"
#include "engine/ChordMidiModule.h"
#include "engine/DataRecord.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/Randomizer.h"
#include "engine/RhythmController.h"
#include "engine/RhythmMidiModule.h"
#include "engine/SquareSums.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TuringMachine.h"
#include "plugin/PluginIds.h"
#include "plugin/Presets.h"

#include <utility>
#include <vector>

namespace
{
using Type = PitchSequencerManager::SequencerType;
using Role = MidiModule::MidiModuleType;

// Note value indexes.
constexpr int note32nd = 1;
constexpr int note16th = 3;
constexpr int note8th = 6;
constexpr int noteQuarter = 9;
constexpr int noteHalf = 12;
constexpr int noteWhole = 14;

// How a module advances. addModule copies both members into a ModulatorProgression, whose bytes
// are what gets stored.
struct Progress
{
    ModulatorProgressionStyle style = ModulatorProgressionStyle::regular;
    // Stored whatever the style is, which is why the constants below give a quarter although they
    // name no rhythm of their own.
    int noteValue = noteQuarter;
};

constexpr Progress everyLoop { ModulatorProgressionStyle::everyLoop, noteQuarter };
constexpr Progress everyNote { ModulatorProgressionStyle::everyNote, noteQuarter };
constexpr Progress noProgression { ModulatorProgressionStyle::none, noteQuarter };
constexpr Progress every (int noteValue) { return { ModulatorProgressionStyle::regular, noteValue }; }

// The generate settings that differ between the factory modules.
struct Flags
{
    // The table fills these by position: { false, true, 1 } means keepOriginalNotes off,
    // resetOnMidi on, gateLengthType 1. Swapping the two bools here would still compile and would
    // change the presets silently.
    bool keepOriginalNotes = true;
    bool resetOnMidi = false;
    int gateLengthType = MidiModule::GateLengthType::relative;
};

// One module of a chain. module() takes the members up to the record; the three numbers after it
// keep their defaults unless definitions() changes them on the finished entry.
struct FactoryModule
{
    Type type = Type::stepType;
    Role role = Role::generate;
    Progress progress;
    Flags flags;
    // The module's own settings, already serialised by the record builder that matches its type.
    // Nothing checks that the type and the record belong together, so a table entry must pair them
    // correctly.
    juce::MemoryBlock record;
    double relativeLength = 1.0;
    double velocity = 0.8;
    double branchingProbability = 1.0;
};

struct ChainSettings
{
    // Chooses the stored octave and whether the octaves-and-fifths scale and its two pitches are
    // written.
    bool forSibling = false;
    int syncing = PitchSequencerManager::stopAndReset;
    // One stored setting serves both uses: the active loopers of a sibling chain, or the active
    // outputs of a MIDI chain.
    int activeOutputs = 1;
    double slideSeconds = 0.0;
    std::array<int, PitchSequencerManager::numLoopers> looperReverse {};
};

// Slots 0 up, each bound to a setting of module 0.
struct PresetAssignments
{
    int count = 0;
    int firstDestination = 0;
    // Slot n is bound to firstDestination + n * destinationStep. With { 8, 3, 2 } the eight slots
    // get 3, 5, 7 and so on up to 17.
    int destinationStep = 1;
};

// A whole preset before it becomes XML. The order of the modules matters: a module's position is
// the index it is stored under.
struct PresetDefinition
{
    ChainSettings chain;
    std::vector<FactoryModule> modules;
    PresetAssignments assignments;
};

//==============================================================================
// Module records.

juce::MemoryBlock stepRecord (const std::vector<int>& pitches, const std::vector<int>& laneStarts = {})
{
    StepSequencerMidiModule::Record record;

    // The list must fit in the record's stages; the longest one in the table has 16 pitches.
    // Stages past the list keep the record's defaults.
    for (size_t s = 0; s < pitches.size(); ++s)
        record.stages[s].pitch = pitches[s];

    record.setLength ((int) pitches.size());

    // The positions stay 0: a module taking these settings moves each lane by the
    // change of its start, so the lanes begin at their starts.
    for (size_t lane = 0; lane < laneStarts.size(); ++lane)
        record.startPosition[lane] = laneStarts[lane];

    // The block gets its full size, zero-filled, before writeTo fills it in place. The other
    // builders that use a record type work the same way.
    juce::MemoryBlock block (StepSequencerMidiModule::recordSize, true);
    record.writeTo (block);
    return block;
}

// Stage pitches in the range's unit; stages beyond the list repeat it.
juce::MemoryBlock morphRecord (const std::vector<int>& pitches, int length, int rangeLow, int rangeHigh,
                               int changesPerLoop, int changeFrequency)
{
    ModuleData::TuringMachine record (length);
    // The range is set before the stages, so getValueForPitch below is called on a record that
    // already holds it.
    record.rangeLow = rangeLow;
    record.rangeHigh = rangeHigh;
    record.changesPerLoop = changesPerLoop;
    record.changeFrequency = changeFrequency;

    // Each stage is overwritten, including those past the length, so no value drawn by the
    // constructor remains and the text comes out the same in each run. The index wraps: with 8
    // pitches stage 8 takes pitch 0 again, and the list { 0 } sets one pitch throughout. An empty
    // list would divide by zero.
    for (size_t s = 0; s < record.stages.size(); ++s)
        record.stages[s].pitch = record.getValueForPitch (pitches[s % pitches.size()]);

    juce::MemoryBlock block (ModuleData::TuringMachine::recordSize, true);
    record.writeTo (block);
    return block;
}

// (pitch, weight) per stage; the weights sum to one.
juce::MemoryBlock weightRecord (const std::vector<std::pair<int, double>>& stages)
{
    ModuleData::Randomizer record;

    // Weights are stored as given, without scaling, so the caller must make them sum to one: 0.4 +
    // 0.3 + 0.2 + 0.1, or eight times 0.125. Only the listed stages are enabled here.
    for (size_t s = 0; s < stages.size(); ++s)
    {
        record.stages[s].pitch = stages[s].first;
        record.stages[s].probability = stages[s].second;
        record.stages[s].enabled = true;
    }

    juce::MemoryBlock block (ModuleData::Randomizer::recordSize, true);
    record.writeTo (block);
    return block;
}

// (pitch, period) of the stages in use; the others keep their defaults.
juce::MemoryBlock sumRecord (const std::vector<std::pair<int, int>>& stages)
{
    ModuleData::SquareSums record;
    // The count comes from the list, so { 4, 1 }, { 7, 2 }, { 12, 4 } gives three stages in use.
    record.stageCount = (int) stages.size();

    for (size_t s = 0; s < stages.size(); ++s)
    {
        record.stages[s].pitch = stages[s].first;
        record.stages[s].period = stages[s].second;
    }

    juce::MemoryBlock block (ModuleData::SquareSums::recordSize, true);
    record.writeTo (block);
    return block;
}

// Keeps the default pitches and periods and only raises the stage count to the maximum, for the
// preset that binds its stages to parameters.
juce::MemoryBlock sumRecordWithAllStages()
{
    ModuleData::SquareSums record;
    record.stageCount = ModuleData::SquareSums::numStages;
    juce::MemoryBlock block (ModuleData::SquareSums::recordSize, true);
    record.writeTo (block);
    return block;
}

// The upper limit comes before the lower one, as in (0.5, 2, 1, 7, -7, ...): up by 2, down by 1,
// between -7 and 7. morphRecord takes its range the other way round, low first.
juce::MemoryBlock brownianRecord (double fallProbability, int stepUp, int stepDown, int rangeHigh, int rangeLow,
                                  ModuleData::Brownian::BoundaryMode boundary)
{
    ModuleData::Brownian record;
    record.fallProbability = fallProbability;
    record.stepUp = stepUp;
    record.stepDown = stepDown;
    record.rangeHigh = rangeHigh;
    record.rangeLow = rangeLow;
    record.boundaryMode = boundary;

    juce::MemoryBlock block (ModuleData::Brownian::recordSize, true);
    record.writeTo (block);
    return block;
}

// Written by hand, as a row of 4-byte integers: the pitch of lane 2 lies at byte 8. The array's
// type fixes the number of lanes, and lanes left out of the braces are 0.
juce::MemoryBlock shiftRecord (const std::array<int, MidiModule::numLanes>& lanePitch)
{
    juce::MemoryBlock block (PitchShifterMidiModule::recordSize, true);

    for (size_t lane = 0; lane < lanePitch.size(); ++lane)
        DataRecord::writeInt (block, 4 * lane, lanePitch[lane]);

    return block;
}

// Harmony intervals in scale degrees; a harmony is on when its interval is not 0.
juce::MemoryBlock chordRecord (const std::vector<int>& intervals)
{
    juce::MemoryBlock block (ChordMidiModule::recordSize, true);

    for (size_t k = 0; k < intervals.size(); ++k)
    {
        // Harmony k starts at harmonySize * k, with its interval first and its on switch 4 bytes
        // later. Harmonies past the list stay zero and so are off, as is a listed interval of 0.
        DataRecord::writeInt (block, ChordMidiModule::harmonySize * k, intervals[k]);
        DataRecord::writeBool (block, ChordMidiModule::harmonySize * k + 4, intervals[k] != 0);
    }

    return block;
}

// The older one-step form of the Probability record: one probability.
juce::MemoryBlock probabilityRecord (double probability)
{
    // Exactly the size of the one double.
    juce::MemoryBlock block (8, true);
    DataRecord::writeDouble (block, 0, probability);
    return block;
}

// The Beat rhythm record, with the rearrange mode after it for the modify role.
juce::MemoryBlock beatBlock (const ModuleData::RhythmController& rhythm, std::optional<int> rearrangeMode)
{
    // The block is 4 bytes longer only when there is a mode to store, so a record for the generate
    // role keeps the plain size. The write below needs the same condition, or it would have no
    // room of its own.
    juce::MemoryBlock block (ModuleData::RhythmController::recordSize + (rearrangeMode.has_value() ? 4 : 0), true);
    rhythm.writeTo (block);

    if (rearrangeMode.has_value())
        DataRecord::writeInt (block, RhythmMidiModule::rearrangeModeOffset, *rearrangeMode);

    return block;
}

// Length and hits are in stages: (16, 5) spreads 5 hits over 16 stages. Without a mode the record
// has the form used by the generate role.
juce::MemoryBlock euclideanBeat (int length, int hits, std::optional<int> rearrangeMode = {})
{
    ModuleData::RhythmController rhythm;
    rhythm.setEuclideanRhythm (length, hits, 0);
    return beatBlock (rhythm, rearrangeMode);
}

// Stages set one by one: 'x' on, the pattern's length the loop's.
juce::MemoryBlock customBeat (const juce::String& pattern, std::optional<int> rearrangeMode = {})
{
    ModuleData::RhythmController rhythm;
    rhythm.euclidean = false;
    // Called for the loop length; the single hit it asks for does not matter, because the loop
    // below sets noteOn for each stage. That loop must therefore come after this call.
    rhythm.setEuclideanRhythm (pattern.length(), 1, 0);

    // Runs over the record's whole set of stages, not just the pattern, so stages past its end are
    // switched off. "xx." turns on stages 0 and 1 and nothing else. The length is tested first, so
    // the pattern is not read beyond its end.
    for (int s = 0; s < ModuleData::RhythmController::numStages; ++s)
        rhythm.stages[(size_t) s].noteOn = s < pattern.length() && pattern[s] == 'x';

    return beatBlock (rhythm, rearrangeMode);
}

// Short names for the two rearrange modes the table uses. They go with Beat modules in the modify
// role; the generating ones pass no mode.
constexpr int maskNotes = RhythmMidiModule::maskNotes;
constexpr int holdAllNotes = RhythmMidiModule::holdAllNotes;

//==============================================================================
ChainSettings sibling (int activeLoopers, double slideSeconds = 0.0, std::array<int, PitchSequencerManager::numLoopers> reverse = {})
{
    // Syncing is not a parameter here, so sibling chains keep the default, stopAndReset.
    ChainSettings chain;
    chain.forSibling = true;
    chain.activeOutputs = activeLoopers;
    chain.slideSeconds = slideSeconds;
    chain.looperReverse = reverse;
    return chain;
}

// Leaves forSibling off and one output active, with no slide and no reversed loopers. Only the
// syncing can be chosen, and one preset sets it to pause.
ChainSettings midiOutput (int syncing = PitchSequencerManager::stopAndReset)
{
    ChainSettings chain;
    chain.syncing = syncing;
    return chain;
}

PresetDefinition preset (ChainSettings chain, std::vector<FactoryModule> modules, PresetAssignments assignments = {})
{
    PresetDefinition definition;
    definition.chain = chain;
    definition.modules = std::move (modules);
    definition.assignments = assignments;
    return definition;
}

// Length, velocity and branching probability are not parameters, so a preset that needs another
// value sets it after the entry is made, as entries 18, 21 and 22 do.
FactoryModule module (Type type, Role role, Progress progress, Flags flags, juce::MemoryBlock record)
{
    FactoryModule m;
    m.type = type;
    m.role = role;
    m.progress = progress;
    m.flags = flags;
    m.record = std::move (record);
    return m;
}

// The table of chain presets. The index is the place of the text in the result of build(), so
// inserting or moving an entry shifts what a caller finds at the later indexes.
std::vector<PresetDefinition> definitions()
{
    using Boundary = ModuleData::Brownian::BoundaryMode;
    constexpr auto generate = Role::generate;
    constexpr auto modify = Role::modify;
    constexpr auto add = Role::add;
    // Cast because Flags keeps the gate length type as a plain int.
    constexpr auto mirror = (int) MidiModule::GateLengthType::mirror;

    // The same idea in two units: an octave is 12 semitones but 7 steps of a seven-note scale. The
    // plain version goes to a generating module, the degrees version to modifying ones.
    const auto octaves = weightRecord ({ { 0, 0.5 }, { 12, 0.25 }, { -12, 0.25 } });
    const auto octaveDegrees = weightRecord ({ { 0, 0.5 }, { 7, 0.25 }, { -7, 0.25 } });

    // Sized in advance and filled by index. An index left unassigned would still give a text, for
    // a default chain without modules.
    std::vector<PresetDefinition> p (FactoryPresetTexts::numChainBlocks);

    // The sibling presets: the looper pitches are offsets in semitones on a scale
    // of octaves and fifths.
    p[0] = preset (sibling (3, 0.1, { 0, 2, 0, 0, 0, 0, 0 }),
        { module (Type::weightType, generate, everyLoop, { true, true, 1 },
                  weightRecord ({ { 0, 0.4 }, { 12, 0.3 }, { 7, 0.2 }, { -12, 0.1 } })) });
    p[1] = preset (sibling (3, 0.1),
        { module (Type::stepType, generate, every (noteHalf), { true, true, 1 }, stepRecord ({ 0, 7, 12, 7 })) });
    p[2] = preset (sibling (3), { module (Type::weightType, generate, everyLoop, { false, true, 1 }, octaves) });
    p[3] = preset (sibling (3), { module (Type::shiftType, generate, noProgression, { false, true, 1 }, shiftRecord ({ 0, 12, -12, 0, 0, 0, 0 })) });
    // The reverse setting 2 and the shift of 12 fall on the same indexes, 0, 2 and 4; indexes 1
    // and 3 have 1 and no shift.
    p[4] = preset (sibling (5, 0.0, { 2, 1, 2, 1, 2, 0, 0 }),
        { module (Type::shiftType, generate, noProgression, { true, true, 1 }, shiftRecord ({ 12, 0, 12, 0, 12, 0, 0 })) });
    // Each lane starts one stage after the one before, wrapping after four: lanes 0 to 3 begin on
    // 0, 7, 12 and 19, and lane 4 on 0 again.
    p[5] = preset (sibling (3),
        { module (Type::stepType, generate, every (noteHalf), { true, true, 1 }, stepRecord ({ 0, 7, 12, 19 }, { 0, 1, 2, 3, 0, 1, 2 })) });
    // Three pitches, so the starts wrap after three: the first five lanes begin on 0, 12, 7, 0 and
    // 12.
    p[6] = preset (sibling (5),
        { module (Type::stepType, generate, every (note8th), { true, true, 1 }, stepRecord ({ 0, 12, 7 }, { 0, 1, 2, 0, 1, 2, 0 })) });

    // MIDI output.
    p[7] = preset (midiOutput(), { module (Type::stepType, generate, every (noteQuarter), { true, false, 1 }, stepRecord (std::vector<int> (8, 0))) });
    p[8] = preset (midiOutput (PitchSequencerManager::pause),
        { module (Type::morphType, generate, every (noteQuarter), { true, false, 1 }, morphRecord ({ 0 }, 8, -12, 12, 1, 1)) });
    p[9] = preset (midiOutput(),
        { module (Type::sumType, generate, every (note16th), { false, true, 1 }, sumRecord ({ { 4, 1 }, { 7, 2 }, { 12, 4 } })),
          // Scale degrees: I, vi, IV, V.
          module (Type::stepType, modify, every (noteWhole), { true, false, 1 }, stepRecord ({ 0, 5, 3, 4 })) });
    p[10] = preset (midiOutput(), { module (Type::weightType, modify, everyNote, { false, false, mirror }, octaveDegrees) });
    // Loops of 5, 6 and 7 steps, each moving in eighths, so the combined pattern repeats only
    // after 210 steps. The first module drops the original notes and the other two have
    // keepOriginalNotes on.
    p[11] = preset (midiOutput(),
        { module (Type::stepType, generate, every (note8th), { false, true, 1 }, stepRecord ({ 0, 2, 4, 7, 9 })),
          module (Type::stepType, generate, every (note8th), { true, false, 1 }, stepRecord ({ 12, 7, 9, 4, 7, 2 })),
          module (Type::stepType, generate, every (note8th), { true, false, 1 }, stepRecord ({ -12, -5, -8, -12, -3, -5, -10 })) });
    p[12] = preset (midiOutput(), { module (Type::stepType, generate, everyNote, { true, false, mirror }, stepRecord ({ 0, 4, 7, 12, 7 })) });
    // Scale degrees: a third, a fifth and an octave summed into an eight-step arpeggio.
    p[13] = preset (midiOutput(), { module (Type::sumType, modify, every (note16th), { true, false, 1 }, sumRecord ({ { 2, 1 }, { 4, 2 }, { 7, 4 } })) });
    p[14] = preset (midiOutput(),
        { module (Type::beatType, generate, every (note16th), { false, true, 1 }, euclideanBeat (16, 5)),
          module (Type::morphType, generate, everyNote, { false, false, mirror }, morphRecord ({ 0, 7, 4, -3, 12, 2, -5, 9 }, 8, -12, 12, 1, 2)) });
    // The rhythm lasts 12 eighths and the melody 8 sixteenths, that is 4 eighths, so the melody
    // goes round three times in one rhythm loop.
    p[15] = preset (midiOutput(),
        { module (Type::beatType, generate, every (note8th), { false, true, 1 }, euclideanBeat (12, 5)),
          module (Type::stepType, generate, every (note16th), { true, true, 1 }, stepRecord ({ 0, 2, 4, 7, 9, 7, 4, 2 })) });
    p[16] = preset (midiOutput(),
        { module (Type::beatType, modify, every (note16th), { true, false, 1 }, euclideanBeat (16, 7, holdAllNotes)) });
    p[17] = preset (midiOutput(),
        { module (Type::brownianType, modify, every (note32nd), { false, true, 1 }, brownianRecord (0.5, 1, 1, 1, -1, Boundary::wrap)) });

    p[18] = preset (midiOutput(),
        { module (Type::brownianType, generate, every (noteHalf), { false, true, 1 }, brownianRecord (0.5, 2, 1, 7, -7, Boundary::cascade)),
          module (Type::chordType, modify, noProgression, { false, true, 1 }, chordRecord ({ 2, 4, 6 })) });
    // Must follow the assignment of the entry above, which replaces the whole definition. The same
    // holds for the velocity and branching probability set further down.
    p[18].modules[0].relativeLength = 0.9;

    p[19] = preset (midiOutput(),
        { module (Type::beatType, generate, every (note8th), { false, true, 1 }, euclideanBeat (8, 5)),
          module (Type::probabilityType, modify, noProgression, { false, true, 1 }, probabilityRecord (0.6)),
          module (Type::brownianType, generate, everyNote, { false, false, mirror }, brownianRecord (0.6, 2, 1, 7, -7, Boundary::wrap)) });
    p[20] = preset (midiOutput(),
        { module (Type::chordType, generate, noProgression, { false, true, 1 }, chordRecord ({ 2, 4, 6, 8 })),
          module (Type::probabilityType, modify, noProgression, { false, true, 1 }, probabilityRecord (0.7)) });

    p[21] = preset (midiOutput(),
        { module (Type::brownianType, generate, every (note16th), { true, false, 1 }, brownianRecord (0.5, 3, 1, 7, -7, Boundary::wrap)),
          module (Type::beatType, modify, every (note8th), { true, false, 1 }, euclideanBeat (8, 3, holdAllNotes)) });
    p[21].modules[0].velocity = 0.5;

    p[22] = preset (midiOutput(),
        { module (Type::morphType, generate, every (note8th), { false, true, 1 }, morphRecord ({ 0, 4, 7, 2, 9, 5, 12, -3 }, 8, -12, 12, 1, 2)),
          module (Type::stepType, add, every (note16th), { true, false, 1 }, stepRecord ({ 12, 24, 12, 24 })) });
    p[22].modules[1].branchingProbability = 0.4;

    p[23] = preset (midiOutput(),
        { module (Type::beatType, modify, everyNote, { false, true, mirror }, customBeat ("xx.", maskNotes)) });
    p[24] = preset (midiOutput(),
        { module (Type::beatType, generate, every (noteQuarter), { false, true, 1 }, euclideanBeat (8, 5)),
          module (Type::chordType, generate, noProgression, { false, true, 1 }, chordRecord ({ 2, 4 })),
          module (Type::weightType, modify, everyNote, { false, false, mirror }, octaveDegrees) });

    // Every stage of the first module bound to an assignable parameter.
    p[25] = preset (midiOutput(), { module (Type::stepType, generate, every (noteQuarter), { false, true, 1 }, stepRecord (std::vector<int> (16, 0))) }, { 16, 4, 1 });
    // Sixteen slots with a step of 1, bound to destinations 8 to 23. The single pitch 0 is
    // repeated, so the stages start out equal.
    p[26] = preset (midiOutput(), { module (Type::morphType, generate, every (noteQuarter), { false, true, 1 }, morphRecord ({ 0 }, 16, -12, 12, 1, 1)) }, { 16, 8, 1 });
    // Eight equal weights of 0.125 keep the sum at one. The destinations go up by 2, from 3 to 17,
    // and those in between stay unbound.
    p[27] = preset (midiOutput(),
        { module (Type::weightType, generate, every (noteQuarter), { false, true, 1 }, weightRecord (std::vector<std::pair<int, double>> (8, { 0, 0.125 }))) },
        { 8, 3, 2 });
    p[28] = preset (midiOutput(), { module (Type::sumType, generate, every (noteQuarter), { false, true, 1 }, sumRecordWithAllStages()) }, { 8, 3, 2 });

    return p;
}

//==============================================================================
void addModule (juce::XmlElement& data, int index, const FactoryModule& m)
{
    using namespace VireonCommon;
    // The element itself carries the module's type and its index in the chain; the settings below
    // become its children.
    auto* element = addOrSetXmlChild (&data, moduleChildElementName, saveStateModuleType, juce::String ((int) m.type), juce::String (index));

    const auto set = [element] (const juce::String& key, const juce::String& value)
    { addOrSetXmlChild (element, MidiModule::paramTagName, key, value); };

    const auto flag = [] (bool value) { return juce::String (value ? "1" : "0"); };
    const auto base64 = [] (const juce::MemoryBlock& block) { return block.toBase64Encoding(); };

    // The style and note value are packed into one binary value, which is stored as base64 like
    // the module's record.
    ModulatorProgression progression;
    progression.style = m.progress.style;
    progression.noteValue = m.progress.noteValue;

    // In spite of the key's name this is the role (generate, modify or add); the type is in the
    // element made above.
    set (MidiModule::keyModuleType, juce::String ((int) m.role));
    set (MidiModule::keyKeepOriginalNotes, flag (m.flags.keepOriginalNotes));
    set (MidiModule::keyResetOnMidi, flag (m.flags.resetOnMidi));
    set (MidiModule::keyGateLengthType, juce::String (m.flags.gateLengthType));
    set (MidiModule::keyRelativeLength, MidiModule::formatDecimal (m.relativeLength));
    // The same in each factory module, as are the synced length and the settings from the
    // transpose type to the gated flag.
    set (MidiModule::keySecondsLength, MidiModule::formatDecimal (1.0));
    set (MidiModule::keySyncedLength, juce::String (noteQuarter));
    set (MidiModule::keyVelocity, MidiModule::formatDecimal (m.velocity));
    set (MidiModule::keyTransposeType, juce::String ((int) MidiModule::ModifyMode::scalar));
    // A different key from keyKeepOriginalNotes above, which follows the preset's flags; this one
    // is stored as on for each module.
    set (MidiModule::keyKeepOriginalNote, flag (true));
    set (MidiModule::keyTransposed, flag (true));
    set (MidiModule::keyPolyphonic, flag (true));
    set (MidiModule::keyGated, flag (false));
    // The module's branching probability, not the chance of a Probability module, which is inside
    // that module's record.
    set (MidiModule::keyProbability, MidiModule::formatDecimal (m.branchingProbability));
    set (MidiModule::keyProgression, base64 (progression.toMemoryBlock()));
    set (MidiModule::keySerializedModuleData, base64 (m.record));
}

// Writes the chain's settings first, then the modules in order, then the parameter assignments.
// The caller owns the returned element.
std::unique_ptr<juce::XmlElement> makeChainBlock (const PresetDefinition& preset)
{
    using namespace VireonCommon;
    auto data = std::make_unique<juce::XmlElement> (Presets::dataElementName);
    const auto& chain = preset.chain;

    // The index is given only for settings that occur several times, such as a value for each
    // looper.
    const auto set = [&data] (const juce::String& key, const juce::String& value, std::optional<juce::String> index = std::nullopt)
    { addOrSetXmlChild (data.get(), psmChildElementName, key, value, index); };

    // Octaves are stored counted from 1, as in blocks without a version.
    set (saveStatePlaybackSyncing, juce::String (chain.syncing));
    set (saveStateOctave, chain.forSibling ? "-1" : "4");
    set (saveStateActiveLooperOrOutputCount, juce::String (chain.activeOutputs));
    set (saveStateSequenceLengthBars, "4");
    set (saveStateSequencerLengthType, "1");

    // A MIDI output chain gets none of these entries. For a sibling, the two quantized pitches are
    // 0 and 7 semitones, the root and the fifth of the scale chosen here.
    if (chain.forSibling)
    {
        set (saveStateScaleOption, juce::String ((int) ScaleOption::scaleOctavesAndFifths));
        set (saveStateScaleHasBeenSet, "1");
        set (saveStateQuantizedPitch, "0", juce::String (0));
        set (saveStateQuantizedPitch, "7", juce::String (1));
    }

    set (saveStateSlideTimeSeconds, MidiModule::formatDecimal (chain.slideSeconds));

    // Written for each looper, zeros included, and for MIDI output chains too.
    for (size_t looper = 0; looper < chain.looperReverse.size(); ++looper)
        set (saveStateLooperReverse, juce::String (chain.looperReverse[looper]), juce::String ((int) looper));

    for (size_t i = 0; i < preset.modules.size(); ++i)
        addModule (*data, (int) i, preset.modules[i]);

    const auto& assignments = preset.assignments;

    // Does nothing for the default assignments, whose count is 0.
    for (int slot = 0; slot < assignments.count; ++slot)
    {
        auto* element = data->createNewChildElement (parameterAssignmentElementName);
        element->setAttribute ("id", slot);
        element->setAttribute ("destination", assignments.firstDestination + slot * assignments.destinationStep);
        // The shown name counts from 1 while the attributes count from 0: slot 0 is "1: Step 1
        // pitch" for sequencer 0. Both the prefix and the sequencer are fixed, so these
        // assignments can only refer to the first module.
        element->setAttribute ("name", "1: Step " + juce::String (slot + 1) + " pitch");
        element->setAttribute ("sequencer", 0);
    }

    return data;
}

// The leading newline gives these texts the same start as the sibling settings below, whose raw
// strings open with a line break. The XML declaration is left out.
juce::String asStoredText (const juce::XmlElement& element)
{
    return "\n" + element.toString (juce::XmlElement::TextFormat().withoutHeader());
}

//==============================================================================
// The siblings' own settings, passed on as they are.
const char* const kelpfoldSettings = R"(
<QZVKelpfold startRecordingOnTransportStart="1" playPauseOnTransport="1" instantPlayback="1">
  <PARAM id="looperNum" value="3.0"/>
  <PARAM id="bufferLengthSynced" value="3.0"/>
  <PARAM id="bufferLengthFree" value="4.0"/>
  <PARAM id="tempoSynced" value="1.0"/>
  <PARAM id="semitone" value="0.0"/>
  <PARAM id="fineTune" value="0.0"/>
  <PARAM id="octave" value="0.0"/>
  <PARAM id="reversed" value="0.0"/>
  <PARAM id="inputGain" value="0.0"/>
  <PARAM id="outputGain" value="0.0"/>
  <PARAM id="dryWet" value="0.6"/>
  <PARAM id="feedback" value="0.85"/>
  <PARAM id="density" value="0.9"/>
  <PARAM id="decay" value="0.8"/>
  <PARAM id="spread" value="0.7"/>
  <PARAM id="fadeLength" value="0.25"/>
  <PARAM id="crossfade" value="0.2"/>
  <PARAM id="overdub" value="1.0"/>
  <PARAM id="pan" value="0.5"/>
  <PARAM id="width" value="1.0"/>
  <PARAM id="stereoLink" value="1.0"/>
  <PARAM id="lowCut" value="80.0"/>
  <PARAM id="highCut" value="9000.0"/>
  <PARAM id="glide" value="0.1"/>
  <PARAM id="randomStart" value="1.0"/>
  <PARAM id="grainSize" value="0.3"/>
  <PARAM id="jitter" value="0.4"/>
  <PARAM id="freeze" value="0.0"/>
  <PARAM id="monitorInput" value="1.0"/>
  <PARAM id="quantizeStart" value="1.0"/>
  <PARAM id="syncMode" value="2.0"/>
  <PARAM id="loopStart" value="0.0"/>
  <PARAM id="loopEnd" value="1.0"/>
  <PARAM id="bypass" value="0.0"/>
  <PARAM id="volume" value="0.8"/>
</QZVKelpfold>)";

// The line break after the opening parenthesis is part of the text, so moving the first tag up
// would change what is stored.
const char* const saltmereSettings = R"(
<QZVSaltmere>
  <PARAM id="looperBufferNumber" value="3.0"/>
  <PARAM id="tempoSynced" value="1.0"/>
  <PARAM id="recordingEnabled" value="1.0"/>
  <PARAM id="transportControl" value="1.0"/>
  <PARAM id="bufferLength" value="4.0"/>
  <PARAM id="inputGain" value="0.0"/>
  <PARAM id="outputGain" value="0.0"/>
  <PARAM id="dryWet" value="1.0"/>
  <PARAM id="feedback" value="0.7"/>
  <PARAM id="fadeLength" value="0.1"/>
  <PARAM id="crossfade" value="0.05"/>
  <PARAM id="overdub" value="1.0"/>
  <PARAM id="semitone" value="0.0"/>
  <PARAM id="fineTune" value="0.0"/>
  <PARAM id="reversed" value="0.0"/>
  <PARAM id="speed" value="1.0"/>
  <PARAM id="slideTime" value="0.1"/>
  <PARAM id="pan" value="0.5"/>
  <PARAM id="width" value="1.0"/>
  <PARAM id="lowCut" value="20.0"/>
  <PARAM id="highCut" value="20000.0"/>
  <PARAM id="quantizeStart" value="1.0"/>
  <PARAM id="monitorInput" value="1.0"/>
  <PARAM id="loopStart" value="0.0"/>
  <PARAM id="loopEnd" value="1.0"/>
  <PARAM id="volume" value="0.8"/>
</QZVSaltmere>)";

std::array<juce::String, FactoryPresetTexts::numTexts> makeTexts()
{
    using Texts = FactoryPresetTexts;

    // The Morph records draw stage values as they are made; the values are then
    // set, and the generator is put back so that building the catalogue draws
    // nothing.
    auto& random = ThreadRandom::get();
    // The seed must be read before definitions() runs, since the table makes four Morph records,
    // and put back right after it.
    const auto seed = random.getSeed();
    const auto presets = definitions();
    random.setSeed (seed);

    std::array<juce::String, Texts::numTexts> texts;

    // The temporary element lives until the end of the statement, so it is still there while its
    // text is made.
    for (int i = 0; i < Texts::numChainBlocks; ++i)
        texts[(size_t) i] = asStoredText (*makeChainBlock (presets[(size_t) i]));

    // The framework builds a string from a char pointer as plain ASCII, so both literals must stay
    // within it.
    texts[(size_t) Texts::kelpfoldBlock] = kelpfoldSettings;
    texts[(size_t) Texts::saltmereBlock] = saltmereSettings;
    return texts;
}
} // namespace

// The language initialises the static only once even when several threads arrive together: the
// others wait for the first to finish.
std::array<juce::String, FactoryPresetTexts::numTexts> FactoryPresetTexts::build()
{
    // The same for every instance: made once, by the first, and shared (the texts
    // are never changed, and the framework's strings count their references
    // atomically).
    static const auto texts = makeTexts();
    // Returns a copy of the array, so a caller may change its own strings without touching the
    // shared ones; the copies share the text buffers until then.
    return texts;
}
