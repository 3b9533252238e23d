// uGreeting: the text of the greeting line, kept as UTF-16 code units; the entry
// turns it into bytes for the scroller. Depends on the C++ standard library only.
#pragma once

#include <string_view>

// The greeting: 493 UTF-16 code units.
std::u16string_view GreetingText();
