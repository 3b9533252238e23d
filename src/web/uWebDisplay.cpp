// uWebDisplay: the WebGL 2 context and the quirks layer, in the page's JavaScript.
#include "uWebDisplay.h"

#include <emscripten.h>

// Browser.createContext runs the immediate-mode emulation's set-up for the new
// context, which a context made any other way would miss.
EM_JS(int, CreateCanvasContext, (), {
    var ctx = Browser.createContext(Module['canvas'], true, true,
                                    {majorVersion: 2, alpha: false, depth: false, stencil: false, antialias: false,
                                     preserveDrawingBuffer: !!Module['keepFrames']});
    if (!ctx) return 0;
    // WebGL has no GL_BGRA: the pictures come in that order, so the upload gets a
    // copy in red-green-blue-alpha order instead.
    var upload = ctx.texImage2D;
    ctx.texImage2D = function(target, level, internalFormat, width, height, border, format, type, data, offset) {
        if (arguments.length >= 9 && format == 0x80E1 && data) {
            var count = width * height * 4;
            var from = offset === undefined ? data : data.subarray(offset, offset + count);
            var rgba = new Uint8Array(count);
            for (var i = 0; i < count; i += 4) {
                rgba[i] = from[i + 2];
                rgba[i + 1] = from[i + 1];
                rgba[i + 2] = from[i];
                rgba[i + 3] = from[i + 3];
            }
            return upload.call(ctx, target, level, internalFormat, width, height, border, 0x1908, type, rgba);
        }
        return upload.apply(ctx, arguments);
    };
    // The emulation takes the texture environment's mode only through glTexEnvi;
    // glTexEnvf with the mode (as desktop GL takes it too) goes the same way.
    var env = GLImmediate.TexEnvJIT;
    var texEnvf = env.hook_texEnvf;
    env.hook_texEnvf = function(target, pname, param) {
        if (pname == 0x2200) return env.hook_texEnvi(target, pname, param);
        return texEnvf.call(env, target, pname, param);
    };
    return 1;
});

bool CreateWebGLContext()
{
    return CreateCanvasContext() != 0;
}
