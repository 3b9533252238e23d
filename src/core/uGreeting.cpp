// uGreeting: the greeting line, a party greeting in German, English and Dutch
// that sings the praise of the fried snacks.
#include "uGreeting.h"

namespace {

// Written out in UTF-16, so the few letters beyond ASCII stay single code units
// ("€" is beyond Latin-1 and shows as "?" once converted to bytes).
constexpr char16_t Greeting[] =
    u"Hallo und willkommen, dear sceners! Welkom op het feest! Tonight the real stars are not "
    u"the demos but the snacks: the mighty Frikandel speciaal, the crunchy Kroket, a hot "
    u"kaassoufflé and a mountain of pommes with mayo (or ketchup, if you must). Spend your last "
    u"€ on bitterballen, then one more € on a cold biertje - worth more than all the $ in the "
    u"world. Wir haben Hunger, fettige Hände und Käse am Shirt: jawel, lekker vet! Salad? "
    u"Sorry, no. Thanks for watching, Tschüss, doei and tot ziens!";

} // namespace

std::u16string_view GreetingText()
{
    return {Greeting, sizeof(Greeting) / sizeof(Greeting[0]) - 1};
}
