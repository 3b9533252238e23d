// uScene: the six layers, created and handed to the controller in order.
#include "uScene.h"

#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uMorvel.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <cstdint>
#include <memory>

void AddSceneRenderers(TMorvel& morvel, const TMillisecondClock& clock, TRandom& random)
{
    constexpr std::int64_t BoatCounterLimit = 1000000;
    constexpr double WaterStartOffset = -1.5;
    constexpr std::int64_t ScrollSpeed = 1;

    TTexture texture = morvel.GetTexture("background");
    morvel.AddRenderer(std::make_shared<TBackgroundRenderer>(0, texture));
    texture = morvel.GetTexture("sun");
    morvel.AddRenderer(std::make_shared<TSunRenderer>(0, texture, clock));
    texture = morvel.GetTexture("boat");
    morvel.AddRenderer(std::make_shared<TBoatRenderer>(0, BoatCounterLimit, texture, clock));
    texture = morvel.GetTexture("water");
    morvel.AddRenderer(std::make_shared<TWaterRenderer>(0, WaterStartOffset, texture, clock));
    // The greeting reaches the scroller in Latin-1: one byte per code unit.
    morvel.AddRenderer(std::make_shared<TScrollerRenderer>(0, CodeUnitsToBytes(GreetingText()), ScrollSpeed, morvel.Atlas));
    morvel.AddRenderer(std::make_shared<TCharacterRenderer>(0, DigitString, morvel.Atlas, random));
}

void ResetSceneState()
{
    CurrentScene = 0;
    ScrollFinished = false;
}
