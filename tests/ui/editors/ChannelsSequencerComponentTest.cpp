/*
 * Checks the Channels editor against its module in both directions: controls write to the module
 * and leave undo steps, while module changes and played notes reach the editor when the home page
 * refreshes. The fixture builds a home whose slot 0 holds a Channels module, and the tests then
 * turn dials, choose methods or send MIDI through the processor. Nothing ticks by itself here, so
 * a test calls refreshFromModel() after a change to the module before it reads the editor. The
 * tests that play blocks call prepare() before they build the home.
 */
#include "engine/ChannelsMidiModule.h"
#include "support/Dial.h"
#include "support/DrawnText.h"
#include "support/FakeEditorClock.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/editors/ChannelsSequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
struct ChannelsEditorTest : HomeFixture
{
    ChannelsSequencerComponent& channelsEditor (HomePage& home) { return editorOfClass<ChannelsSequencerComponent> (home, 0); }

    // The cast's result is dereferenced unchecked, so slot 0 must already hold a Channels module:
    // call this only after makeChannelsHome().
    ChannelsMidiModule& channels() { return *dynamic_cast<ChannelsMidiModule*> (&moduleAt (0)); }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // A chain of one Channel module, in place of the first module as a type
    // change writes it (undo then finds its state); the first tick serves the change,
    // so that the editor a test takes stays in its slot.
    std::unique_ptr<ResizableComponent> makeChannelsHome()
    {
        auto shell = makeMidiHome ({ ModuleTypes::stepType });
        processor.sequencerManager.setSequencerTypeImpl ({ ModuleTypes::channelType, 0, false, {} });
        shell->homePage.refreshFromModel();
        // Drops the steps left by the set-up, so that a test counts only its own edits.
        processor.undoManager.clearUndoHistory();
        return shell;
    }

    // One audio block with these messages; what leaves the chain.
    std::vector<juce::MidiMessage> playBlock (std::initializer_list<juce::MidiMessage> messages)
    {
        // The buffer is both input and output: processBlock replaces its events in place, so
        // reading it afterwards gives what the chain sent. An empty list still runs a block, which
        // lets a test see events that the module sends unprompted.
        juce::MidiBuffer buffer;
        for (const auto& m : messages)
            buffer.addEvent (m, 0);
        juce::AudioBuffer<float> audio (2, 64);
        processor.processBlock (audio, buffer);

        std::vector<juce::MidiMessage> out;
        for (const auto metadata : buffer)
            out.push_back (metadata.getMessage());
        return out;
    }

    // Whether a cream dot lies 24 px below each dial's centre, on the dial's disc.
    // The pixels where the outputs' dots show.
    static std::array<juce::Colour, 5> dotPixels (ChannelsSequencerComponent& editor)
    {
        // At scale 1.0 one image pixel is one editor unit, so knob bounds can be used as pixel
        // coordinates without conversion.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        std::array<juce::Colour, 5> pixels {};
        for (size_t s = 0; s < 5; ++s)
        {
            const auto centre = editor.outputKnobs[s].getBounds().getCentre();
            pixels[s] = image.getPixelAt (centre.x, centre.y + 24);
        }
        return pixels;
    }

    static std::array<bool, 5> dotsShown (ChannelsSequencerComponent& editor)
    {
        std::array<bool, 5> shown {};
        const auto pixels = dotPixels (editor);
        for (size_t s = 0; s < 5; ++s)
            shown[s] = Dial::lit (pixels[s]);
        return shown;
    }
};
} // namespace

TEST_F (ChannelsEditorTest, ANewModuleShowsRotateAndOnlyTheFirstOutputOn)
{
    const auto shell = makeChannelsHome();
    auto& home = shell->homePage;
    auto& editor = channelsEditor (home);
    EXPECT_TRUE (editor.isSimpleSequencer());
    EXPECT_FALSE (home.scrim.isVisible());

    EXPECT_EQ (editor.distributionComboBox.getText(), "Rotate");
    const char* texts[] { "1", "Off", "Off", "Off", "Off" };
    for (size_t s = 0; s < 5; ++s)
        EXPECT_EQ (editor.channelKnobLookAndFeel.getText (editor.outputKnobs[s].getValue()), texts[s]) << s;

    // Dials centred both ways; the method's label and box together centred above.
    EXPECT_EQ (editor.outputKnobs[0].getBounds(), juce::Rectangle<int> (48, 101, 112, 112));
    // The dials are 112 px wide at a pitch of 128, so the last ends at 560 + 112 = 672 and leaves
    // 48 px on the right, as on the left.
    EXPECT_EQ (editor.outputKnobs[4].getX(), 48 + 4 * 128);
    EXPECT_EQ (editor.outputsLabel.getBounds(), juce::Rectangle<int> (0, 221, 720, 20));
    // Label and box take 240 + 144 = 384 px together, so the pair starts at (720 - 384) / 2 = 168
    // and the box follows at 168 + 240 = 408.
    EXPECT_EQ (editor.distributionLabel.getBounds(), juce::Rectangle<int> (168, 61, 240, 24));
    EXPECT_EQ (editor.distributionComboBox.getBounds(), juce::Rectangle<int> (408, 61, 144, 24));
    EXPECT_EQ (editor.distributionLabel.getText(), "Distribution method:");

    // The label whole at its size, never squeezed, clear of its box.
    const auto label = DrawnText (editor).within (editor.distributionLabel.getBounds().toFloat());
    // The drawn text is read back from glyphs and carries no space, unlike the label's own text
    // above.
    EXPECT_EQ (label.text(), "Distributionmethod:");
    EXPECT_FALSE (label.isSqueezed());
    EXPECT_FLOAT_EQ (label.smallestHeight(), 24.0f);
    EXPECT_LE (label.ink().getRight() + 4.0f, (float) editor.distributionComboBox.getX());
    EXPECT_EQ (editor.outputsLabel.getText(), "MIDI channel outputs");

    // A dial turned: clamped by the module, one step after quiet.
    processor.undoManager.clearUndoHistory();
    editor.outputKnobs[2].setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (channels().outputChannels[2], 7);
    // The module's value changes at once but the undo step arrives later, so the message loop has
    // to run until it appears, for 2 seconds at most.
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Channels output"; }, 2000));
}

TEST_F (ChannelsEditorTest, AMethodChangeIsOneStepAndEndsTheHeldNotesAtTheNextBlock)
{
    prepare();
    const auto shell = makeChannelsHome();
    auto& home = shell->homePage;
    auto& editor = channelsEditor (home);

    const auto started = playBlock ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    ASSERT_EQ (started.size(), 1u);
    processor.undoManager.clearUndoHistory();

    // The same method again: no step, and the note keeps sounding.
    editor.distributionComboBox.setSelectedId (ChannelsMidiModule::rotate, juce::sendNotificationSync);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_TRUE (playBlock ({}).empty());

    editor.distributionComboBox.setSelectedId (ChannelsMidiModule::duplicate, juce::sendNotificationSync);
    EXPECT_EQ (channels().distributionMode, ChannelsMidiModule::duplicate);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Channels mode" }));

    // No note-off goes in, so the single one that comes out is the module's own, ending note 60 on
    // the channel it was sent to before the mode changed.
    const auto ended = playBlock ({});
    ASSERT_EQ (ended.size(), 1u);
    EXPECT_TRUE (ended[0].isNoteOff());
    EXPECT_EQ (ended[0].getNoteNumber(), 60);
    EXPECT_EQ (ended[0].getChannel(), 1);

    // After an undo the box follows within one tick.
    processor.undo();
    home.refreshFromModel();
    EXPECT_EQ (editor.distributionComboBox.getText(), "Rotate");
    // Written straight to the field, past the dial and the undo history; raising refreshRequested
    // is what makes the next refresh reload the dial. stateReloaded is false again once that
    // refresh has served the request.
    channels().outputChannels[3] = 9;
    channels().refreshRequested = true;
    home.refreshFromModel();
    EXPECT_EQ (editor.outputKnobs[3].getValue(), 9.0);
    EXPECT_FALSE (editor.stateReloaded);
}

TEST_F (ChannelsEditorTest, DotsShowUnderTheOutputsThatGotTheNoteAndFadeOverASecond)
{
    struct Case
    {
        int mode;
        bool all;
    };

    prepare();
    const auto shell = makeChannelsHome();
    auto& home = shell->homePage;
    auto& editor = channelsEditor (home);
    // Replaces real time for the fades, so that they move on only when the test advances the
    // clock, however long a snapshot takes.
    FakeEditorClock clock;

    for (const auto& c : { Case { ChannelsMidiModule::rotate, false }, Case { ChannelsMidiModule::randomOutput, false },
                           Case { ChannelsMidiModule::duplicate, true }, Case { ChannelsMidiModule::shiftRegister, true } })
    {
        channels().edit ({}, MidiModule::StateChange::debounced, [&c] (MidiModule& m)
        {
            auto& module = static_cast<ChannelsMidiModule&> (m);
            module.distributionMode = c.mode;
            // Channel 0 means off, so outputs 1, 2 and 4 are on. Resetting rotationIndex makes
            // every case start from the first output, whatever the case before it played.
            module.outputChannels = { 1, 2, 0, 4, 0 };
            module.rotationIndex = 0;
        });
        home.refreshFromModel();
        // Taken before any note sounds, as the baseline that the half-faded and fully faded pixels
        // are compared with below.
        const auto unlit = dotPixels (editor);
        EXPECT_EQ (dotsShown (editor), (std::array<bool, 5> {})) << c.mode;

        // Two blocks but a single refresh after them: in rotate mode the notes go to outputs 0 and
        // 1, and only the last one fired, output 1, shows a dot.
        playBlock ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        playBlock ({ juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) });
        home.refreshFromModel();

        const auto output = channels().lastFiredOutput.load();
        const auto expected = c.all ? std::array<bool, 5> { true, true, false, true, false }
                                    : std::array<bool, 5> { output == 0, output == 1, output == 2, output == 3, output == 4 };
        ASSERT_GE (output, 0);
        EXPECT_EQ (dotsShown (editor), expected) << c.mode;

        // The second output on took the second note.
        EXPECT_TRUE (c.mode != ChannelsMidiModule::rotate || output == 1);

        // At the 16 Hz a host may tick the editor at, the dots are half faded after
        // half a second and out after a second.
        const auto tick = [&] (int ticks)
        {
            for (int i = 0; i < ticks; ++i)
            {
                // Time moves before the refresh, so each refresh sees a later moment; 8 ticks make
                // 8 / 16 = 0.5 seconds.
                clock.advance (1.0 / 16.0);
                home.refreshFromModel();
            }
        };

        tick (8);
        const Colors colours;

        for (size_t s = 0; s < 5; ++s)
        {
            const auto halfFaded = unlit[s].overlaidWith (colours.colour4.withAlpha (0.5f));
            EXPECT_TRUE (Pixels::near (dotPixels (editor)[s], expected[s] ? halfFaded : unlit[s], 4)) << c.mode << " " << s;
        }

        tick (8);
        EXPECT_EQ (dotPixels (editor), unlit) << c.mode;
        // Releases both notes, so that none is still held when the next case changes the mode.
        playBlock ({ juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (1, 62) });
        home.refreshFromModel();
    }

    // With true, the outputs with a nonzero channel flash whatever the index: channels 3 and 16
    // light the second and the fifth. With false and -1, none does.
    EXPECT_EQ (ChannelsSequencerComponent::flashedOutputs (false, { 1, 0, 0, 0, 0 }, -1), (std::array<bool, 5> {}));
    EXPECT_EQ (ChannelsSequencerComponent::flashedOutputs (true, { 0, 3, 0, 0, 16 }, 1), (std::array<bool, 5> { false, true, false, false, true }));
}
