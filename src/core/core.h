// core/core.h: the core module, what every other module builds on. Other modules include this
// header alone; each topic of the module has its own header beside it.
#pragma once
#include "core/board.h"     // the map of the board: constants, type codes, records, bit scans
#include "core/state.h"     // each thread's position: board state, stacks, repetition table, set-up
#include "core/tables.h"    // start-up tables and keys, shared by every thread
#include "core/control.h"   // the game-control flags the search polls
#include "core/input.h"     // the input lines and the hook for a line during a search
#include "core/platform.h"  // memory, clock, raw input, termination signals
