#pragma once

// Playback direction of one sibling looper; the seven always travel together.
enum VireonReverseSetting : int
{
    reverseAuto = 0,
    reverseForward = 1,
    reverseReverse = 2
};
