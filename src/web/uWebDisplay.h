// uWebDisplay: the browser's device layer for the picture: a WebGL 2 context on
// the page's canvas with the emulation of immediate-mode GL over it, and the
// WebGL quirks that the layers' GL calls meet, handled here. Depends on
// emscripten's browser libraries.
#pragma once

// Creates the context on the page's canvas (emscripten's Module.canvas) and makes
// it current, with the picture's attributes: no alpha, no depth, no
// antialiasing, as the demo's window has; with Module.keepFrames (the test
// mode) a drawn frame stays in the canvas for a browser to take it. Picture uploads in blue-green-red-alpha
// order (which WebGL lacks) are swizzled to red-green-blue-alpha on their way.
// False when the browser gives no WebGL 2 context.
bool CreateWebGLContext();
