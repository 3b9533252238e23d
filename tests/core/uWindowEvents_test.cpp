// Tests of how the display names the window's events, without an X server: the
// event in X's numbers turned into the loop's own word, and which window-manager
// protocol a client message speaks.
#include "uGLX.h"
#include "uPacing.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <vector>

TEST(LoopEventOf, Table)
{
    using enum TWMMessage;
    struct Case {
        TWindowEvent event;
        TLoopEvent loop;
    };
    const std::vector<Case> cases = {
        {{}, TLoopEvent::Nothing},
        {{KeyPress, 9, NoMessage}, TLoopEvent::Escape},
        {{KeyPress, 10, NoMessage}, TLoopEvent::Other},
        {{KeyPress, 36, NoMessage}, TLoopEvent::Other},
        {{KeyRelease, 9, NoMessage}, TLoopEvent::Other},
        {{DestroyNotify, 0, NoMessage}, TLoopEvent::WindowDestroyed},
        {{ConfigureNotify, 0, NoMessage}, TLoopEvent::Other},
        {{MapNotify, 0, NoMessage}, TLoopEvent::Other},
        // The window manager's close; its ping and any other client message are no end.
        {{ClientMessage, 0, DeleteWindow}, TLoopEvent::CloseRequested},
        {{ClientMessage, 0, Ping}, TLoopEvent::Other},
        {{ClientMessage, 0, Other}, TLoopEvent::Other},
        // A close is only a close when it came as a client message.
        {{PropertyNotify, 0, DeleteWindow}, TLoopEvent::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopEventOf(c.event), c.loop)
            << c.event.Type << " " << c.event.Keycode << " " << static_cast<int>(c.event.Message);
}

TEST(ClassifyClientMessage, OnlyWMProtocolsInThirtyTwoBitItemsNameAProtocol)
{
    using enum TWMMessage;
    const TWMProtocolAtoms atoms{301, 302, 303};
    const TWMProtocolAtoms unknown{};
    struct Case {
        unsigned long type;
        int format;
        unsigned long first;
        const TWMProtocolAtoms& atoms;
        TWMMessage message;
    };
    const std::vector<Case> cases = {
        {301, 32, 302, atoms, DeleteWindow},
        {301, 32, 303, atoms, Ping},
        {301, 32, 304, atoms, Other},  // WM_TAKE_FOCUS or another protocol not taken part in
        {301, 32, 0, atoms, Other},
        {301, 8, 302, atoms, Other},   // the right words in the wrong format
        {301, 16, 303, atoms, Other},
        {305, 32, 302, atoms, Other},  // another message type that happens to carry the atom
        {302, 32, 302, atoms, Other},
        {0, 32, 0, unknown, Other},    // atoms never looked up match nothing
        {0, 32, 302, unknown, Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyClientMessage(c.type, c.format, c.first, c.atoms), c.message)
            << c.type << " " << c.format << " " << c.first;
}
