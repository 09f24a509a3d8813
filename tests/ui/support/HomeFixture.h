#pragma once

#include "support/ShellFixture.h"
#include "ui/editors/PlaceholderSequencerComponent.h"

#include <initializer_list>
#include <memory>
#include <optional>

// A shell on a processor whose chain is built for the test: MIDI output with the
// given module types, or a sibling's single module. The shell's tick runs only
// when a test calls it.
class HomeFixture : public ShellFixture
{
protected:
    // MIDI output, a chain of these types (the first one replaces the seeded Step
    // module), and a shell showing the home page.
    std::unique_ptr<ResizableComponent> makeMidiHome (std::initializer_list<ModuleTypes::SequencerType> types);

    // As makeMidiHome with one module, the notices of building the chain served and
    // the module's page open.
    std::unique_ptr<ResizableComponent> makeMidiPage (ModuleTypes::SequencerType type);

    // A sibling's chain of one module and the home page set up for Saltmere,
    // without a link.
    std::unique_ptr<ResizableComponent> makeSiblingHome (ModuleTypes::SequencerType type);

    // Prepared as the host does, linked to the started sibling with this id, connected
    // to Saltmere as the start page leaves it, and a shell on it; null, with a failure
    // recorded, when the link fails.
    std::unique_ptr<ResizableComponent> makeLinkedStillShell (TestSiblingProcess&, int id);

    // Module 0 turned into the type (with the chain at this many active loopers
    // first, when given) and its slot rebuilt with the type's editor.
    void setFirstModuleType (HomePage&, ModuleTypes::SequencerType, std::optional<int> activeLoopers = std::nullopt);

    MidiModule& moduleAt (int index);
    PlaceholderSequencerComponent* editorAt (HomePage&, int index);

    // The editor in slot index, whatever its class.
    SequencerComponent* sequencerAt (HomePage&, int index);

    // The editor in slot index, of the class the test built it as.
    template <typename Editor>
    Editor& editorOfClass (HomePage& home, int index)
    {
        auto* editor = dynamic_cast<Editor*> (sequencerAt (home, index));
        jassert (editor != nullptr);
        return *editor;
    }
};
