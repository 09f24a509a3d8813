#pragma once

// The units of the undo history that the framework counts for its record of one
// changed value tree property. Records that stand for several such writes count
// this many units a write, so that the history keeps and drops steps as it would
// with one framework record a write. Found once, by making one such record.
int unitsOfPropertyRecord();
