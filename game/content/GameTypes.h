#pragma once

#include <cstdint>

// Kinds shared by the kernel, the ladder field, the items and the play scene.
// Fixed 32-bit so values written to tables and logs stay the same everywhere.

enum ItemType : int32_t {
    ITEM_BLOW = 0,  // rush
    ITEM_RECOVERY = 1,
    ITEM_JUMP = 2,
    ITEM_MAGNET = 3,
    ITEM_SLOW = 4,
    ITEM_UNBEATABLE = 5,
    ITEM_SPRING = 6,
    ITEM_THORN = 7,
    ITEM_BOMB = 8,
    ITEM_GOLD = 9,
    ITEM_MONSTER = 10,
};

enum LadderType : int32_t {
    LADDER_NORMAL = 0,
    LADDER_BOOST = 1,
    LADDER_MOVE = 2,
    LADDER_TWINKLING = 3,
    LADDER_BROKEN = 4,
    LADDER_FAKE = 5,
    LADDER_SINK = 6,
};
