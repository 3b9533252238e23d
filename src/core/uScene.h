// uScene: the demo's scene wiring beside the entry: the six layers with their
// arguments, the digit string and the greeting in bytes. The one place that names
// the concrete layers; the controller knows them only as IRenderer.
// Depends on uMorvel, uGreeting, uShared (clock, generator) and the six renderer units.
#pragma once

#include "uShared.h"

class TMorvel;

// The digits that the character layer shows one at a time.
inline constexpr const char* DigitString = "515888220   50664668";

// Creates the six layers back to front (sky, sun, boat, water, greeting,
// digits), each with scene 0, fetching each picture just before its layer, and
// adds each to the controller right after creating it. The clock is the one
// millisecond clock of the sun, boat and water, the generator the digits' one:
// the demo's real ones unless a caller (the capture) brings its own time.
void AddSceneRenderers(TMorvel& morvel, const TMillisecondClock& clock = MonotonicMilliseconds,
                       TRandom& random = ProgramRandom());

// Puts every program-wide state of the layers back to where a run of the scene
// starts: the current scene 0 and the greeting's scroll not yet finished. The
// layers' own state starts afresh with each new layer; this is the state they
// share across the program, which a second run in one process (the capture's
// tests) would otherwise inherit from the first.
void ResetSceneState();
