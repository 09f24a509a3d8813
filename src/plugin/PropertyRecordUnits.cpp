/*
 * Measures the undo units of one property change on a scratch tree and keeps the number.
 */
#include "plugin/PropertyRecordUnits.h"

#include <juce_data_structures/juce_data_structures.h>

int unitsOfPropertyRecord()
{
    static const int units = []
    {
        const juce::Identifier property { "value" };
        juce::UndoManager scratchUndo;
        juce::ValueTree scratch ("scratch");
        // Set without undo, so the recorded write changes an existing property.
        scratch.setProperty (property, 0.0f, nullptr);
        scratchUndo.beginNewTransaction();
        scratch.setProperty (property, 1.0f, &scratchUndo);
        return scratchUndo.getNumberOfUnitsTakenUpByStoredCommands();
    }();

    return units;
}
