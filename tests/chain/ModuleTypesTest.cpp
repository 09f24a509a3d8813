/*
 * Holds the table of module types to a hand-written list and to the modules it builds. The list
 * fixes number, name, class, roles and products for the thirteen types, in their order. Two
 * further tests walk the table itself, so a type added there is taken in by them: each builds a
 * module for a type and a role, then looks at the blocks it allocates, or at whether the parameter
 * values it reports give back the same settings. Which types may share a chain is checked on
 * picked cases.
 */
#include "chain/ModuleTypes.h"
#include "engine/BrownianMidiModule.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/MidiControllerMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RandomizerMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/SquaresMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "engine/TuringMachineMidiModule.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using Role = MidiModule::MidiModuleType;

template <typename Module>
bool isA (MidiModule& module)
{
    // The pointer form of dynamic_cast gives null for another class, where the reference form
    // would throw. A class derived from Module passes too.
    return dynamic_cast<Module*> (&module) != nullptr;
}

// A row can't hold a class, so it holds the instance of isA that tests for it.
struct ExpectedType
{
    int type;
    const char* name;
    bool (*isItsClass) (MidiModule&);
    // juce::Array compares element by element, so the order of the roles counts as well as which
    // ones there are.
    juce::Array<Role> roles;
    bool forMidiOutput, forSibling;
};
} // namespace

TEST (ModuleTypesTest, EveryTypeBuildsItsModuleWithItsRoles)
{
    // The rows follow the order of ModuleTypes::getAll(), as row i is compared with entry i: two
    // types swapped in the table fail here, even with each entry right in itself.
    const ExpectedType expected[] {
        { 1, "Shift", isA<PitchShifterMidiModule>, { Role::generate }, false, true },
        { 2, "MIDI", isA<MidiControllerMidiModule>, { Role::generate }, false, true },
        { 3, "Step", isA<StepSequencerMidiModule>, { Role::generate, Role::modify, Role::add }, true, true },
        { 4, "Morph", isA<TuringMachineMidiModule>, { Role::generate, Role::modify, Role::add }, true, true },
        { 5, "Weight", isA<RandomizerMidiModule>, { Role::generate, Role::modify }, true, true },
        { 6, "Sum", isA<SquaresMidiModule>, { Role::generate, Role::modify }, true, true },
        { 7, "Brownian", isA<BrownianMidiModule>, { Role::generate, Role::modify }, true, true },
        { 8, "Probability", isA<ProbabilityMidiModule>, { Role::modify }, true, false },
        { 9, "Chord", isA<ChordMidiModule>, { Role::add }, true, false },
        { 10, "Channel", isA<ChannelsMidiModule>, { Role::modify }, true, false },
        { 11, "Beat", isA<RhythmMidiModule>, { Role::generate, Role::modify }, true, false },
        { 12, "Limiter", isA<LimiterMidiModule>, { Role::add }, true, false },
        { 13, "Timing", isA<TimingMidiModule>, { Role::modify }, true, false },
    };

    // Ends the test on a different count, as the loop below indexes both lists by the same i.
    ASSERT_EQ (ModuleTypes::getAll().size(), std::size (expected));
    PlaybackInfo info;

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        // A reference, not a copy: the check of find below compares addresses, so find has to
        // return the table's own entry.
        const auto& row = ModuleTypes::getAll()[i];
        const auto& want = expected[i];
        EXPECT_EQ ((int) row.type, want.type);
        EXPECT_STREQ (row.displayName, want.name);
        EXPECT_EQ (row.forMidiOutput, want.forMidiOutput) << want.name;
        EXPECT_EQ (row.forSibling, want.forSibling) << want.name;
        // True for Shift and MIDI alone, whose flags are false and true. Step, with both flags
        // set, and Chord, with only the first, give false.
        EXPECT_EQ (row.isSiblingOnly(), want.forSibling && ! want.forMidiOutput) << want.name;
        EXPECT_EQ (row.roles.toArray(), want.roles) << want.name;
        EXPECT_EQ (ModuleTypes::find (want.type), &row);

        const auto module = ModuleTypes::create (want.type, info, {});
        // Stops before the null pointer would be dereferenced by the checks that follow.
        ASSERT_NE (module, nullptr) << want.name;
        EXPECT_TRUE (want.isItsClass (*module)) << want.name;
        EXPECT_EQ (module->getAcceptedModuleTypes(), want.roles) << want.name;
    }

    // 0 and 14 are the direct neighbours of the valid numbers 1 to 13, so a bound that is off by
    // one shows here.
    for (const auto unknown : { -1, 0, 14, 1000 })
    {
        EXPECT_EQ (ModuleTypes::find (unknown), nullptr) << unknown;
        EXPECT_EQ (ModuleTypes::create (unknown, info, {}), nullptr) << unknown;
    }
}

TEST (ModuleTypesTest, ModulesAreBuiltFromBlocksThatAllocatorsKeepPooled)
{
    // Modules are built by the dozen (a module entering the add role builds thirty-two
    // child slots, a preset load a chain). Allocators keep freed blocks pooled up to
    // a size, 128 KB in the sanitizers' allocator; a larger block is mapped and
    // unmapped for every module built and deleted.
    constexpr std::size_t pooledSize = 128 * 1024;
    PlaybackInfo info;

    for (const auto& row : ModuleTypes::getAll())
    {
        // A fresh module for each role a type accepts, 21 pairs with the types listed above, as
        // the role decides which children are built.
        for (const auto role : row.roles.toArray())
        {
            // Made before the module, so that both its construction and the change of role are
            // counted. The limit holds for the largest single block, not for the sum.
            AllocationCounter counter;
            const auto module = ModuleTypes::create (row.type, info, {});
            module->setModuleType (role, false, true);
            EXPECT_LE (counter.largest(), pooledSize) << row.displayName << " in role " << (int) role;
        }
    }
}

TEST (ModuleTypesTest, TypesTheSiblingRunsStandAlone)
{
    struct Case
    {
        int type, otherModules;
        bool fits;
    };

    // Shift fits an empty chain but not one that holds a single other module, while Timing fits
    // beside 15. No module, and the number 14 just past the last type, fit nowhere, not even in an
    // empty chain.
    const Case cases[] { { ModuleTypes::shiftType, 0, true }, { ModuleTypes::shiftType, 1, false },
                         { ModuleTypes::midiType, 0, true },  { ModuleTypes::midiType, 3, false },
                         { ModuleTypes::stepType, 0, true },  { ModuleTypes::timingType, 15, true },
                         { ModuleTypes::noModule, 0, false }, { 14, 0, false } };

    for (const auto& c : cases)
        EXPECT_EQ (ModuleTypes::fitsBeside (c.type, c.otherModules), c.fits) << c.type << " beside " << c.otherModules;
}

// A bound host parameter shows the value its module reports for the setting; hosts
// save that value and send it back. Whatever value set the setting, the reported
// one sets it again exactly, for every type, role, note-length kind and product.
TEST (ModuleTypesTest, EveryBoundSettingReportsTheValueThatSetsItAgain)
{
    using Product = MidiModule::DestinationProduct;
    using Gate = MidiModule::GateLengthType;
    PlaybackInfo info;

    for (const auto& row : ModuleTypes::getAll())
    {
        for (const auto role : row.roles.toArray())
        {
            // The first entry names std::pair so that the list's type can be deduced; the bare
            // braces after it follow that type. Gate lengths in seconds go with an unsynced
            // progression, the other two with a synced one.
            for (const auto& [gate, synced] : { std::pair { Gate::relative, true }, { Gate::seconds, false }, { Gate::musical, true } })
            {
                for (const auto product : { Product::midiOutput, Product::saltmere })
                {
                    // A new module for each combination, so nothing carries over from another gate
                    // or product. Within one combination the destinations share it, and each is
                    // tried on top of what the earlier ones left set.
                    const auto module = ModuleTypes::create (row.type, info, {});
                    module->setModuleType (role, false, true);
                    module->generateMode.gateLengthType = gate;
                    module->progression.style = ModulatorProgressionStyle::regular;
                    module->progression.synced = synced;

                    for (const auto& destination : module->getParameterDestinations (product == Product::midiOutput))
                    {
                        // Both ends of the range and values between them. The reported value is
                        // not compared with the one sent: 0.37 may come back as another number, as
                        // long as that number leads to the same settings.
                        for (const auto value : { 0.0f, 0.13f, 0.37f, 0.5f, 0.71f, 0.94f, 1.0f })
                        {
                            const auto where = juce::String (row.displayName) + ", role " + juce::String ((int) role) + ", gate "
                                               + juce::String ((int) gate) + ", product " + juce::String ((int) product) + ", "
                                               + destination.name + " at " + juce::String (value);
                            module->applyParameterChange (destination.id, value, product);
                            const auto reported = module->getParameterValue (destination.id, product);
                            // Ends the test here, since the optional is dereferenced from the next
                            // line on.
                            ASSERT_TRUE (reported.has_value()) << where;
                            EXPECT_GE (*reported, 0.0f) << where;
                            EXPECT_LE (*reported, 1.0f) << where;

                            // Taken after the first change and before the reported value is sent
                            // back, so the comparison shows what the second change did on its own.
                            const auto settings = module->serializeData();
                            module->applyParameterChange (destination.id, *reported, product);
                            EXPECT_EQ (module->serializeData(), settings) << where;
                            // The second report must equal the first exactly. Otherwise the value
                            // would drift a little each time a host saves it and sends it back.
                            EXPECT_EQ (module->getParameterValue (destination.id, product), reported) << where;
                        }
                    }
                }
            }
        }
    }
}
