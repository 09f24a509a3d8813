// The plug-in module's LV2 entry point is defined here; the framework's, renamed by
// the LV2 target's compile definitions, does everything but one thing: before each
// block its wrapper is handed the host's event sequence with the position
// completed (Lv2PositionCompletion), as it reads quarter notes from time:beat
// alone. Instances stay the framework's own, so its state interface and its
// editor (which reaches the instance through instance-access) see what they made.
#undef lv2_descriptor

#include "host/Lv2PositionCompletion.h"
#include "plugin/PluginProcessor.h"
#include "ui/toolkit/XConnectionOnDemand.h"

#include <lv2/core/lv2.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

extern "C" const LV2_Descriptor* lumivaneFrameworkLv2Descriptor (uint32_t index);

namespace
{
// Room for the completed sequence: the host's events, several times the size the
// plug-in's atom port asks hosts for.
constexpr uint32_t completedSequenceBytes = 65536;

const LV2_Descriptor& framework() { return *lumivaneFrameworkLv2Descriptor (0); }

// The framework's wrapper numbers the event input after the channels of every bus.
uint32_t eventInputPort()
{
    static const auto port = []
    {
        const auto buses = LumivaneAudioProcessor::makeBusesProperties();
        auto channels = 0;

        for (const auto* layouts : { &buses.inputLayouts, &buses.outputLayouts })
            for (const auto& bus : *layouts)
                channels += bus.defaultLayout.size();

        return (uint32_t) channels;
    }();

    return port;
}

// What the entry point keeps of one of the framework's instances. Slots are
// reused, never freed while the module is loaded: an instance's audio thread finds
// its own without a lock while other instances are made and ended.
struct Slot
{
    std::atomic<LV2_Handle> instance { nullptr }; // none while the slot is free
    Slot* next = nullptr;
    const LV2_Atom_Sequence* hostEvents = nullptr;
    std::unique_ptr<Lv2PositionCompletion> completion;
};

struct Slots
{
    ~Slots()
    {
        for (auto* slot = first.load(); slot != nullptr;)
            delete std::exchange (slot, slot->next);
    }

    Slot* find (LV2_Handle instance) const noexcept
    {
        for (auto* slot = first.load (std::memory_order_acquire); slot != nullptr; slot = slot->next)
            if (slot->instance.load (std::memory_order_acquire) == instance)
                return slot;

        return nullptr;
    }

    void add (LV2_Handle instance, std::unique_ptr<Lv2PositionCompletion> completion)
    {
        const std::lock_guard<std::mutex> guard (changing);
        auto* slot = find (nullptr);

        if (slot == nullptr)
        {
            slot = new Slot();
            slot->next = first.load();
            first.store (slot, std::memory_order_release);
        }

        slot->hostEvents = nullptr;
        slot->completion = std::move (completion);
        slot->instance.store (instance, std::memory_order_release);
    }

    void remove (LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> guard (changing);

        if (auto* slot = find (instance))
        {
            slot->instance.store (nullptr, std::memory_order_release);
            slot->completion.reset();
        }
    }

    std::atomic<Slot*> first { nullptr };
    std::mutex changing;
};

Slots slots;

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    // Numbered here, off the audio thread, which asks for it with every block.
    eventInputPort();

    // The framework's message thread, started with its first instance, would
    // connect to the X server: only the editor does.
    XConnectionOnDemand::holdBack();

    auto* instance = framework().instantiate (&framework(), sampleRate, bundlePath, features);

    if (instance != nullptr && features != nullptr)
        for (auto* const* feature = features; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0 && (*feature)->data != nullptr)
                slots.add (instance, std::make_unique<Lv2PositionCompletion> (*static_cast<const LV2_URID_Map*> ((*feature)->data), completedSequenceBytes, sampleRate));

    return instance;
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (port == eventInputPort())
        if (auto* slot = slots.find (instance))
            slot->hostEvents = static_cast<const LV2_Atom_Sequence*> (data);

    framework().connect_port (instance, port, data);
}

void run (LV2_Handle instance, uint32_t numSamples)
{
    if (auto* slot = slots.find (instance); slot != nullptr && slot->hostEvents != nullptr)
        framework().connect_port (instance, eventInputPort(), const_cast<LV2_Atom_Sequence*> (slot->completion->complete (*slot->hostEvents, numSamples)));

    framework().run (instance, numSamples);
}

void cleanup (LV2_Handle instance)
{
    slots.remove (instance);
    framework().cleanup (instance);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor { framework().URI, instantiate, connectPort, framework().activate, run,
                                             framework().deactivate, cleanup, framework().extension_data };
    return index == 0 ? &descriptor : nullptr;
}
