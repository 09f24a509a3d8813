#include "ui/toolkit/Colors.h"

// The derived colours are kept as the constants they come to, each worked out with
// truncating integer arithmetic: colour 1 is colour 0 darkened by 0.15
// ((126, 65, 52) / 1.15), colour 2 colour 0 brightened by 0.05, colour 3 colour 1's
// channels halved at alpha 0x84, colour 5 colour 1 moved 127/256 of the way towards
// colour 4 darkened by 0.5.
Colors::Colors()
    : colour0 (0xFF7E4134u),
      colour1 (0xFF6D382Du),
      colour2 (0xFF844A3Du),
      colour3 (0x84361C16u),
      colour4 (0xFFFDFCE8u),
      colour5 (0xFF8A6F63u),
      colour6 (0xFF3C202Au),
      colour7 (0xFF8D5663u),
      colour8 (0xFF7D3135u),
      colour9 (0xFFE8DBC3u),
      colour10 (0xFF4C2553u),
      colour11 (0xFF9A513Cu),
      colour12 (0xFF8E5664u),
      colour13 (0xFF925A65u)
{
}
