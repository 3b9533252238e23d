// uFloor: the bare whole-quad and cut-quad frames of the benchmarks.
#include "uFloor.h"

#include "uBoat.h"
#include "uScene.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <algorithm>

namespace {

// Draws the demo's scene from private copies of the layers' moving state. Rewind copies the
// layers' current positions; each DrawFrame then has Build work out the corners on the CPU before
// OpenGL draws them. Build opens a batch with Begin for one texture and colour and adds quads to
// it, so batches stand in drawing order, back to front. Every Build moves the state on, so runs
// that must start alike need Rewind first. The digit advances by the fixed step below, whatever
// the real frame time.
constexpr double FloorFrameStep = 0.016;

// The first layer of the given class in the controller's list.
template <typename T>
std::shared_ptr<T> FindLayer(TMorvel& morvel)
{
    for (const IRendererRef& r : morvel.Scene->Renderers)
        if (auto p = std::dynamic_pointer_cast<T>(r))
            return p;
    // Throwing instead of returning null lets the constructor and Rewind use the layers unchecked.
    throw std::runtime_error("the scene has no such layer");
}

} // namespace

// Members initialise in the header's order: CharacterLayer and Random must stay declared before
// Character, which is built from them.
TFloor::TFloor(TMorvel& morvel, TFloorKind kind)
    : Morvel(morvel),
      Kind(kind),
      Sky(morvel.Scene->GetTexture("background")),
      Sun(morvel.Scene->GetTexture("sun")),
      Boat(morvel.Scene->GetTexture("boat")),
      Water(morvel.Scene->GetTexture("water")),
      BoatLayer(FindLayer<TBoatRenderer>(morvel)),
      WaterLayer(FindLayer<TWaterRenderer>(morvel)),
      ScrollerLayer(FindLayer<TScrollerRenderer>(morvel)),
      CharacterLayer(FindLayer<TCharacterRenderer>(morvel)),
      Character(0, CharacterLayer->Text, morvel.Scene->Atlas, Random)
{
    // Four corners per glyph plus four per batch slot: 100 characters reserve 4 * (100 + 8) = 432
    // vertices.
    Vertices.reserve(4 * (ScrollerLayer->Text.size() + Batches.size()));
}

void TFloor::Rewind()
{
    BoatX = BoatLayer->Position;
    WaterOffset = WaterLayer->Offset;
    ScrollPen = static_cast<double>(ScrollerLayer->Position);
    Character.CharIndex = CharacterLayer->CharIndex;
    Character.Elapsed = CharacterLayer->Elapsed;
    Character.PosX = CharacterLayer->PosX;
    Character.PosY = CharacterLayer->PosY;
}

void TFloor::Begin(GLuint texture, GLfloat r, GLfloat g, GLfloat b, GLfloat a, bool atlas)
{
    // The batch starts empty at the current end of Vertices; a ninth batch in one frame makes at()
    // throw.
    Batches.at(BatchCount++) = {texture, atlas, Vertices.size(), 0, r, g, b, a};
}

void TFloor::Quad(const TAffine2D& m, const TQuadCorners& q, float s0, float t0, float s1, float t1)
{
    const auto put = [&](double x, double y, float s, float t) {
        const TPoint2D p = Apply(m, {x, y});
        Vertices.push_back({s, t, static_cast<GLfloat>(p.X), static_cast<GLfloat>(p.Y)});
    };
    // GL_QUADS needs the corners in order around the edge; a crossed order would fold the quad.
    put(q.Left, q.Bottom, s0, t0);
    put(q.Right, q.Bottom, s1, t0);
    put(q.Right, q.Top, s1, t1);
    put(q.Left, q.Top, s0, t1);
    // Only the newest batch grows, so its vertices stay contiguous; Begin must have run first.
    Batches.at(BatchCount - 1).Count += 4;
}

void TFloor::PictureQuad(const TAffine2D& m, const TQuadCorners& q, const TTexelRect& visible, std::int32_t width,
                         std::int32_t height)
{
    if (Kind == TFloorKind::Whole) {
        Quad(m, q, 0, 0, 1, 1);
        return;
    }
    // The batch already opened keeps a count of 0 and draws nothing.
    if (visible.Empty())
        return;
    // One texel more on every side keeps the cut edges on transparent texels.
    const double s0 = std::max(visible.X0 - 1, 0) / static_cast<double>(width);
    const double s1 = std::min(visible.X1 + 1, width) / static_cast<double>(width);
    const double t0 = std::max(visible.Y0 - 1, 0) / static_cast<double>(height);
    const double t1 = std::min(visible.Y1 + 1, height) / static_cast<double>(height);
    // The same fractions cut corners and texture, so texels stay where the whole quad puts them.
    // With width 100, X0 10 and X1 40, they are 0.09 and 0.41; a quad from 0 to 200 is cut to 18
    // and 82.
    const double w = q.Right - q.Left, h = q.Top - q.Bottom;
    Quad(m, {q.Left + w * s0, q.Bottom + h * t0, q.Left + w * s1, q.Bottom + h * t1}, static_cast<float>(s0),
         static_cast<float>(t0), static_cast<float>(s1), static_cast<float>(t1));
}

void TFloor::Build()
{
    Vertices.clear(); // keeps its capacity: nothing is allocated per frame
    BatchCount = 0;
    const TAffine2D device;
    const TAffine2D ortho = VirtualToDevice();
    // One clock reading serves the sun, boat and water, so they show the same moment.
    const double now = static_cast<double>(MonotonicMilliseconds());

    Begin(Sky.TextureID, 1, 1, 1, 1);
    PictureQuad(device, {-1, -1, 1, 1}, VisibleTexels(Sky), Sky.Width, Sky.Height);

    const TSunPlacement sp = SunMotion(now, now);
    const TAffine2D sunMap = ortho * AboutPivot(sp.PivotX, sp.PivotY, sp.Angle, SunScaleX, SunScaleY);
    Begin(Sun.TextureID, 0, 0, 0, 1);
    PictureQuad(sunMap, {sp.QuadLeft, sp.ShadowBottom, sp.QuadRight, sp.ShadowTop}, VisibleTexels(Sun), Sun.Width,
                Sun.Height);
    Begin(Sun.TextureID, 1, 1, 1, 1);
    PictureQuad(sunMap, {sp.QuadLeft, sp.SunBottom, sp.QuadRight, sp.SunTop}, VisibleTexels(Sun), Sun.Width,
                Sun.Height);

    const TBoatPose bp = BoatMotion(BoatX, now, Boat.Width, Boat.Height);
    // The boat is drawn before its step and the water after, so only the boat's first frame uses
    // the rewound value itself.
    BoatX += BoatStep;
    Begin(Boat.TextureID, 1, 1, 1, 1);
    PictureQuad(ortho * AboutPivot(bp.PivotX, bp.PivotY, bp.Angle, 1, 1), {bp.X0, bp.Y0, bp.X1, bp.Y1},
                VisibleTexels(Boat), Boat.Width, Boat.Height);

    WaterOffset += WaterOffsetStep(now);
    Begin(Water.TextureID, 1, 1, 1, 1);
    // The bottom edge stays at -1 while the offset stretches the picture: at offset 0 it is 4
    // units high, twice the screen, and its middle row meets the top edge.
    PictureQuad(device, {-1, -1, 1, 3.0 + WaterOffset}, VisibleTexels(Water), Water.Width, Water.Height);

    const TTextureAtlas& atlas = Morvel.Scene->Atlas;
    double pen = ScrollPen;
    ScrollPen -= static_cast<double>(ScrollStep);
    Begin(static_cast<GLuint>(atlas.TextureID), 1, 1, 1, 1, true);
    for (const char byte : ScrollerLayer->Text) {
        // Where char is signed, byte 228 would index as -28 without the cast.
        const TGlyphInfo& glyph = atlas.Glyphs[static_cast<unsigned char>(byte)];
        const TGlyphQuad q = GlyphQuadAt(atlas, glyph, pen, ScrollerBaseline);
        // The pen advances before the cut test, so glyphs left out still take up their width.
        pen += glyph.Advance;
        if (Kind == TFloorKind::Cut && (q.X + q.W <= 0.0 || q.X >= ScreenWidth))
            continue;
        Quad(ortho, {q.X, q.Y, q.X + q.W, q.Y + q.H}, q.TexLeft, q.TexBottom, q.TexRight, q.TexTop);
    }

    Character.Update(FloorFrameStep);
    // Without a pose no batch is opened, leaving six instead of seven.
    if (const auto pose = Character.Pose()) {
        const TGlyphTexCoords tex = GlyphTexCoords(atlas, *pose->Glyph);
        const double cx = pose->X + pose->W * 0.5, cy = pose->Y + pose->H * 0.5;
        Begin(static_cast<GLuint>(atlas.TextureID), 1, 1, 1, pose->Alpha, true);
        Quad(ortho * AboutPivot(cx, cy, 0, pose->Scale, pose->Scale),
             {pose->X, pose->Y, pose->X + pose->W, pose->Y + pose->H}, tex.Left, tex.Bottom, tex.Right, tex.Top);
    }
}

void TFloor::DrawFrame(std::int32_t width, std::int32_t height)
{
    Build();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // OpenGL reads straight from Vertices, so the vector must not change until the last draw call.
    glVertexPointer(2, GL_FLOAT, sizeof(TVertex), &Vertices[0].X);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TVertex), &Vertices[0].S);
    for (std::size_t i = 0; i < BatchCount; ++i) {
        const TBatch& b = Batches.at(i);
        if (b.Atlas) {
            EnableAtlasTexture(Morvel.Scene->Atlas);
        } else {
            // A rectangle texture left enabled would take precedence over the 2D texture bound
            // next.
            DisableAtlasTexture(Morvel.Scene->Atlas);
            glBindTexture(GL_TEXTURE_2D, b.Texture);
        }
        glColor4f(b.R, b.G, b.B, b.A);
        glDrawArrays(GL_QUADS, static_cast<GLint>(b.First), static_cast<GLsizei>(b.Count));
    }
    DisableAtlasTexture(Morvel.Scene->Atlas);
    // The current colour outlasts the frame; the digit's alpha would otherwise carry over into
    // later drawing.
    glColor4f(1, 1, 1, 1);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
