/*
 * Gives a host a stereo-output processor that plays silence and has no editor, so what passes
 * between the two is mainly one float, saved and restored as four bytes.
 */
#include <juce_audio_processors/juce_audio_processors.h>

// The smallest plug-in the framework builds: one parameter, whose value is the
// whole state. It shows what the framework's own plug-in wrappers ask of a host.
class FrameworkProbe : public juce::AudioProcessor
{
public:
    FrameworkProbe() : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        // The base class takes ownership of the parameter; level only points at it for the state
        // methods and must not be deleted here.
        addParameter (level = new juce::AudioParameterFloat (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.5f));
    }

    const juce::String getName() const override { return "Framework Probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override { audio.clear(); }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        // Passing false replaces whatever the block held, and the temporary stream trims the block
        // to the four bytes written when it is destroyed at the end of this statement.
        juce::MemoryOutputStream (data, false).writeFloat (level->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        // A state shorter than one float, empty included, leaves the current value alone; bytes
        // past the fourth are ignored.
        if (size >= 4)
            *level = juce::MemoryInputStream (data, (size_t) size, false).readFloat();
    }

private:
    juce::AudioParameterFloat* level = nullptr;
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the new instance.
    return new FrameworkProbe();
}
