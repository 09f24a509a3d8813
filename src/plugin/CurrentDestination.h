#pragma once

// Where the chain's work goes; saved as the destination of a state and used as the
// destination codes of presets.
enum CurrentDestination : int
{
    destinationNone = 0,
    destinationMidiOutput = 1,
    destinationSaltmere = 2,
    destinationKelpfold = 3
};
