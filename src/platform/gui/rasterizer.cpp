#include "platform/gui/rasterizer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>

#include "platform/gui/text_system.h"

namespace gui {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

SDL_Color to_sdl(Hsla c, float alpha_factor) {
  Rgba r = c.to_rgba();
  float a = static_cast<float>(r.a) * std::clamp(alpha_factor, 0.f, 1.f);
  return {r.r, r.g, r.b, static_cast<uint8_t>(std::lround(std::clamp(a, 0.f, 255.f)))};
}

int corner_segments(float radius) {
  if (radius <= 0.01f) return 1;
  return std::clamp(static_cast<int>(radius * 0.5f) + 3, 3, 24);
}

// Points around the rounded rectangle `b` grown by `d` (shrunk when d < 0),
// clockwise from the top-left corner; every call with the same `segs` gives
// the same number of points, so rings can be stitched together.
void ring(const Bounds& b, const Corners& r, float d, const int segs[4], std::vector<SDL_FPoint>& out) {
  out.clear();
  float l = b.left() - d, t = b.top() - d, rr = b.right() + d, bb = b.bottom() + d;
  if (rr < l) l = rr = (l + rr) / 2;
  if (bb < t) t = bb = (t + bb) / 2;
  float radii[4] = {r.top_left, r.top_right, r.bottom_right, r.bottom_left};
  float max_r = std::max(0.f, std::min(rr - l, bb - t) / 2);
  // Corner centres and start angles: top-left, top-right, bottom-right, bottom-left.
  for (int c = 0; c < 4; ++c) {
    float rad = radii[c] > 0 ? std::clamp(radii[c] + d, 0.f, max_r) : (d > 0 ? std::min(d, max_r) : 0.f);
    float cx = (c == 0 || c == 3) ? l + rad : rr - rad;
    float cy = (c == 0 || c == 1) ? t + rad : bb - rad;
    float a0 = kPi + static_cast<float>(c) * kPi / 2;
    int n = segs[c];
    for (int i = 0; i <= n; ++i) {
      float a = a0 + (kPi / 2) * static_cast<float>(i) / static_cast<float>(n);
      out.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
    }
  }
}

}  // namespace

struct Rasterizer::Impl {
  SDL_Renderer* renderer;
  std::vector<SDL_Vertex> verts;
  std::vector<int> indices;
  SDL_Texture* batch_texture = nullptr;
  std::optional<SDL_Rect> batch_clip;
  bool clip_set = false;
  std::vector<SDL_Texture*> pages;
  std::vector<uint64_t> page_generation;
  std::unordered_map<uint64_t, SDL_Texture*> images;
  std::map<std::pair<const void*, int64_t>, SDL_Texture*> svgs;  // (bytes, w<<32|h)
  std::vector<SDL_FPoint> ra, rb, rc, rd;
  Stats* stats = nullptr;
  float scale = 1;

  Impl(SDL_Renderer* r, SDL_Surface* target) : renderer(r), target(target) {}
  SDL_Surface* target;
  ~Impl() {
    for (auto* t : pages) SDL_DestroyTexture(t);
    for (auto& [k, t] : images) SDL_DestroyTexture(t);
    for (auto& [k, t] : svgs) SDL_DestroyTexture(t);
  }

  void flush() {
    flush_rects();
    if (indices.empty()) {
      verts.clear();
      return;
    }
    ++stats->batches;
    stats->triangles += indices.size() / 3;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer, batch_texture, verts.data(), static_cast<int>(verts.size()), indices.data(),
                       static_cast<int>(indices.size()));
    verts.clear();
    indices.clear();
  }

  // Before rectangles or copies: triangles queued so far go first (queued
  // rectangles before them), while rectangles may go on queueing.
  void flush_geometry() {
    if (!indices.empty()) flush();
  }

  void use(SDL_Texture* tex, const ContentMask& mask) {
    std::optional<SDL_Rect> clip;
    if (mask.bounds.size.width < 1e6f) {
      int x0 = static_cast<int>(std::floor(mask.bounds.left() * scale));
      int y0 = static_cast<int>(std::floor(mask.bounds.top() * scale));
      int x1 = static_cast<int>(std::ceil(mask.bounds.right() * scale));
      int y1 = static_cast<int>(std::ceil(mask.bounds.bottom() * scale));
      clip = SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
    bool same_clip =
        clip.has_value() == batch_clip.has_value() && (!clip || (clip->x == batch_clip->x && clip->y == batch_clip->y &&
                                                                 clip->w == batch_clip->w && clip->h == batch_clip->h));
    if (tex != batch_texture || !same_clip || !clip_set) {
      flush();
      batch_texture = tex;
      if (!same_clip || !clip_set) {
        batch_clip = clip;
        SDL_RenderSetClipRect(renderer, clip ? &*clip : nullptr);
        clip_set = true;
      }
    }
  }

  int vertex(SDL_FPoint p, SDL_Color c, SDL_FPoint uv = {0, 0}) {
    verts.push_back({{p.x * scale, p.y * scale}, c, uv});
    return static_cast<int>(verts.size() - 1);
  }

  void tri(int a, int b, int c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
  }

  // Stitches two rings of equal length with per-ring colours.
  void strip(const std::vector<SDL_FPoint>& a, SDL_Color ca, const std::vector<SDL_FPoint>& b, SDL_Color cb,
             const std::function<SDL_Color(SDL_FPoint, SDL_Color)>* shade = nullptr) {
    size_t n = a.size();
    int base = static_cast<int>(verts.size());
    for (size_t i = 0; i < n; ++i) {
      vertex(a[i], shade ? (*shade)(a[i], ca) : ca);
      vertex(b[i], shade ? (*shade)(b[i], cb) : cb);
    }
    for (size_t i = 0; i < n; ++i) {
      int j = static_cast<int>((i + 1) % n);
      int a0 = base + 2 * static_cast<int>(i), b0 = a0 + 1, a1 = base + 2 * j, b1 = a1 + 1;
      tri(a0, a1, b1);
      tri(a0, b1, b0);
    }
  }

  void fan(const std::vector<SDL_FPoint>& a, SDL_Color c,
           const std::function<SDL_Color(SDL_FPoint, SDL_Color)>* shade = nullptr) {
    if (a.size() < 3) return;
    SDL_FPoint center{0, 0};
    for (auto& p : a) {
      center.x += p.x;
      center.y += p.y;
    }
    center.x /= static_cast<float>(a.size());
    center.y /= static_cast<float>(a.size());
    int base = static_cast<int>(verts.size());
    vertex(center, shade ? (*shade)(center, c) : c);
    for (auto& p : a) vertex(p, shade ? (*shade)(p, c) : c);
    int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) tri(base, base + 1 + i, base + 1 + (i + 1) % n);
  }

  static Corners effective_radii(const Bounds& b, Corners r, const ContentMask& m) {
    // A box reaching into a rounded mask's corner takes that corner's radius.
    if (m.radii.any()) {
      const Bounds& mb = m.bounds;
      auto near = [](float a, float c) { return std::abs(a - c) < 0.5f || a < c; };
      auto near_hi = [](float a, float c) { return std::abs(a - c) < 0.5f || a > c; };
      if (near(b.left(), mb.left()) && near(b.top(), mb.top())) r.top_left = std::max(r.top_left, m.radii.top_left);
      if (near_hi(b.right(), mb.right()) && near(b.top(), mb.top())) {
        r.top_right = std::max(r.top_right, m.radii.top_right);
      }
      if (near_hi(b.right(), mb.right()) && near_hi(b.bottom(), mb.bottom())) {
        r.bottom_right = std::max(r.bottom_right, m.radii.bottom_right);
      }
      if (near(b.left(), mb.left()) && near_hi(b.bottom(), mb.bottom())) {
        r.bottom_left = std::max(r.bottom_left, m.radii.bottom_left);
      }
    }
    return r.clamped(b.size);
  }

  void segs_for(const Corners& r, float extra, int out[4]) {
    float rs[4] = {r.top_left, r.top_right, r.bottom_right, r.bottom_left};
    for (int i = 0; i < 4; ++i) out[i] = corner_segments(rs[i] > 0 ? rs[i] + extra : (extra > 0.6f ? extra : 0));
  }

  // Textures made on the CPU and kept while drawn: once there are more
  // than `limit`, those not drawn in this frame or the last go.
  template <typename Key>
  struct TextureCache {
    struct Entry {
      SDL_Texture* texture;
      uint64_t used;
    };
    std::map<Key, Entry> entries;
    size_t limit;
    explicit TextureCache(size_t max) : limit(max) {}
    ~TextureCache() {
      for (auto& [k, e] : entries) SDL_DestroyTexture(e.texture);
    }
    SDL_Texture** find(const Key& k, uint64_t frame) {
      auto it = entries.find(k);
      if (it == entries.end()) return nullptr;
      it->second.used = frame;
      return &it->second.texture;
    }
    void put(const Key& k, SDL_Texture* t, uint64_t frame) { entries[k] = {t, frame}; }
    void sweep(uint64_t frame) {
      if (entries.size() <= limit) return;
      for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.used + 1 < frame) {
          SDL_DestroyTexture(it->second.texture);
          it = entries.erase(it);
        } else {
          ++it;
        }
      }
    }
  };
  uint64_t frame = 0;

  static SDL_Texture* make_texture(SDL_Renderer* r, int w, int h, const std::vector<uint32_t>& px) {
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t) {
      SDL_UpdateTexture(t, nullptr, px.data(), w * 4);
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    }
    return t;
  }

  // Boxes with solid colours (nearly all of them) are drawn as rectangles
  // plus corners from small textures whose coverage is computed exactly:
  // no triangles, crisp straight edges, and the same look on every
  // renderer. A corner is R x R: the fill, and over it the border between
  // the outer arc and the inner one of the box shrunk by the side widths.
  struct CornerKey {
    int corner;  // top-left, top-right, bottom-right, bottom-left
    int radius;
    int across;  // width of the top or bottom side
    int down;    // width of the left or right side
    uint32_t fill;
    uint32_t stroke;
    auto operator<=>(const CornerKey&) const = default;
  };
  TextureCache<CornerKey> corners{512};

  static uint32_t pack(SDL_Color c) {
    return (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  }

  // Signed distance from `p` to a rounded corner at the origin's side whose
  // arc has its centre at `c` and radius `r` (negative inside).
  static float corner_distance(float px, float py, float cx, float cy, float r) {
    const float qx = cx - px, qy = cy - py;
    return std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - r;
  }

  SDL_Texture* corner_texture(const CornerKey& k) {
    if (SDL_Texture** t = corners.find(k, frame)) return *t;
    const int n = k.radius;
    std::vector<uint32_t> px(size_t(n) * size_t(n));
    const float fa = static_cast<float>(k.fill >> 24) / 255.f, sa = static_cast<float>(k.stroke >> 24) / 255.f;
    const float R = static_cast<float>(n), wt = static_cast<float>(k.across), wl = static_cast<float>(k.down);
    const float ir = std::max(0.f, R - std::max(wt, wl));
    const bool right = k.corner == 1 || k.corner == 2, bottom = k.corner == 2 || k.corner == 3;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // As the top-left corner, mirrored.
        const float lx = static_cast<float>(right ? n - 1 - x : x) + 0.5f;
        const float ly = static_cast<float>(bottom ? n - 1 - y : y) + 0.5f;
        const float outer = std::clamp(0.5f - corner_distance(lx, ly, R, R, R), 0.f, 1.f);
        const float inner = k.across > 0 || k.down > 0
                                ? std::clamp(0.5f - corner_distance(lx, ly, wl + ir, wt + ir, ir), 0.f, 1.f)
                                : outer;
        const float ring = std::max(0.f, outer - inner);
        const float a_fill = fa * outer, a_stroke = sa * ring;
        const float a = a_stroke + a_fill * (1 - a_stroke);
        uint32_t out = 0;
        if (a > 0) {
          auto ch = [&](int shift) {
            float f = static_cast<float>((k.fill >> shift) & 0xff), s2 = static_cast<float>((k.stroke >> shift) & 0xff);
            float v = (s2 * a_stroke + f * a_fill * (1 - a_stroke)) / a;
            return static_cast<uint32_t>(std::lround(std::clamp(v, 0.f, 255.f)));
          };
          out = (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
        }
        px[size_t(y) * size_t(n) + size_t(x)] = out;
      }
    }
    SDL_Texture* t = make_texture(renderer, n, n, px);
    corners.put(k, t, frame);
    return t;
  }

  // Rectangles of one colour in a row (a dotted grid, a box's sides) go to
  // the renderer in one call.
  std::vector<SDL_Rect> rects;
  SDL_Color rects_color{};

  // The surface a software renderer draws into. Opaque fills go straight
  // into it: SDL's own fill streams past the cache, which costs several
  // times more than plain stores for boxes narrower than the window.
  SDL_Surface* direct = nullptr;

  // wmemset is the C library's vectorised fill of 32-bit values.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  void fill_direct(uint32_t pixel) {
    SDL_RenderFlush(renderer);
    SDL_Rect area{0, 0, direct->w, direct->h};
    if (batch_clip && !SDL_IntersectRect(&area, &*batch_clip, &area)) return;
    if (SDL_MUSTLOCK(direct) && SDL_LockSurface(direct) != 0) return;
    auto* base = static_cast<uint8_t*>(direct->pixels);
    for (const SDL_Rect& r : rects) {
      SDL_Rect c;
      if (!SDL_IntersectRect(&r, &area, &c)) continue;
      for (int y = c.y; y < c.y + c.h; ++y) {
        std::wmemset(reinterpret_cast<wchar_t*>(base + ptrdiff_t(y) * direct->pitch) + c.x, static_cast<wchar_t>(pixel),
                     static_cast<size_t>(c.w));
      }
    }
    if (SDL_MUSTLOCK(direct)) SDL_UnlockSurface(direct);
  }

  void flush_rects() {
    if (rects.empty()) return;
    if (direct && rects_color.a == 255) {
      fill_direct(SDL_MapRGBA(direct->format, rects_color.r, rects_color.g, rects_color.b, 255));
      rects.clear();
      return;
    }
    SDL_SetRenderDrawBlendMode(renderer, rects_color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, rects_color.r, rects_color.g, rects_color.b, rects_color.a);
    SDL_RenderFillRects(renderer, rects.data(), static_cast<int>(rects.size()));
    rects.clear();
  }

  void fill_rect(int x, int y, int w, int h, SDL_Color c) {
    if (w <= 0 || h <= 0 || c.a == 0) return;
    if (!rects.empty() && pack(c) != pack(rects_color)) flush_rects();
    rects_color = c;
    rects.push_back({x, y, w, h});
  }

  void copy(SDL_Texture* tex, const SDL_Rect& src, const SDL_Rect& dst) {
    if (!tex || dst.w <= 0 || dst.h <= 0) return;
    flush_rects();
    SDL_RenderCopy(renderer, tex, &src, &dst);
  }

  // A border side as dashes of three widths with gaps of two.
  void dashes(int x, int y, int len, int bw, bool horizontal, SDL_Color c) {
    int dash = 3 * bw, gap = 2 * bw;
    for (int p = 0; p < len; p += dash + gap) {
      int n = std::min(dash, len - p);
      if (horizontal) {
        fill_rect(x + p, y, n, bw, c);
      } else {
        fill_rect(x, y + p, bw, n, c);
      }
    }
  }

  // Draws a box with an optional border, in device pixels: rectangles for
  // the straight parts and the corners from textures. Returns false when
  // the box does not suit (then the triangle path draws it).
  bool sliced_box(const Bounds& logical, Corners radii, Edges border, SDL_Color fill, SDL_Color stroke,
                  bool dashed = false) {
    float s = scale;
    int l = static_cast<int>(std::lround(logical.left() * s)), t = static_cast<int>(std::lround(logical.top() * s));
    int r = static_cast<int>(std::lround(logical.right() * s)), b = static_cast<int>(std::lround(logical.bottom() * s));
    int w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return true;
    const float half = std::min(w, h) / 2.f;
    auto device = [&](float v) { return static_cast<int>(std::lround(std::min(v * s, half))); };
    // Top-left, top-right, bottom-right, bottom-left.
    const int R[4] = {device(radii.top_left), device(radii.top_right), device(radii.bottom_right),
                      device(radii.bottom_left)};
    auto width = [&](float v) {
      if (stroke.a == 0 || v <= 0) return 0;
      return std::max(1, static_cast<int>(std::lround(v * s)));
    };
    const int bt = width(border.top), br = width(border.right), bb = width(border.bottom), bl = width(border.left);
    // Each corner's side widths: across (top or bottom), down (left or right).
    const int across[4] = {bt, bt, bb, bb}, down[4] = {bl, br, br, bl};
    for (int i = 0; i < 4; ++i) {
      if (R[i] > 0 && (R[i] < across[i] || R[i] < down[i])) return false;
    }
    if (bl + br > w || bt + bb > h) return false;
    const bool uniform_sides = bt == br && bt == bb && bt == bl;
    if (dashed && bt > 0) {
      if (!uniform_sides || R[1] != R[0] || R[2] != R[0] || R[3] != R[0]) return false;
      const int R0 = R[0], bw = bt;
      flush_geometry();
      // Fill first, then dashes along the sides; corners stay solid.
      sliced_box(logical, radii, Edges{}, fill, SDL_Color{0, 0, 0, 0});
      int c0 = std::max(R0, bw);
      dashes(l + c0, t, w - 2 * c0, bw, true, stroke);
      dashes(l + c0, b - bw, w - 2 * c0, bw, true, stroke);
      dashes(l, t + c0, h - 2 * c0, bw, false, stroke);
      dashes(r - bw, t + c0, h - 2 * c0, bw, false, stroke);
      if (R0 > 0) {
        copy_corners(R, across, down, 0, pack(stroke), l, t, r, b);
      } else {
        fill_rect(l, t, bw, bw, stroke);
        fill_rect(r - bw, t, bw, bw, stroke);
        fill_rect(r - bw, b - bw, bw, bw, stroke);
        fill_rect(l, b - bw, bw, bw, stroke);
      }
      return true;
    }
    flush_geometry();
    // The fill: everything but the corner squares, inset by the border
    // where an opaque one covers it (a see-through border shows the fill).
    const bool under = stroke.a == 255;
    const int it = under ? bt : 0, ir = under ? br : 0, ib = under ? bb : 0, il = under ? bl : 0;
    if (fill.a > 0) {
      int ys[6] = {t + R[0], t + R[1], b - R[3], b - R[2], t + it, b - ib};
      std::sort(ys, ys + 6);
      for (int i = 0; i < 5; ++i) {
        const int y0 = std::max(ys[i], t + it), y1 = std::min(ys[i + 1], b - ib);
        if (y1 <= y0) continue;
        const int left = y0 < t + R[0] ? R[0] : (y0 >= b - R[3] ? R[3] : 0);
        const int right = y0 < t + R[1] ? R[1] : (y0 >= b - R[2] ? R[2] : 0);
        const int x0 = l + std::max(il, left), x1 = r - std::max(ir, right);
        fill_rect(x0, y0, x1 - x0, y1 - y0, fill);
      }
    }
    // Square corners belong to the top and bottom sides.
    if (bt > 0) fill_rect(l + R[0], t, w - R[0] - R[1], bt, stroke);
    if (bb > 0) fill_rect(l + R[3], b - bb, w - R[3] - R[2], bb, stroke);
    if (bl > 0) {
      const int from = R[0] > 0 ? R[0] : bt, to = R[3] > 0 ? R[3] : bb;
      fill_rect(l, t + from, bl, h - from - to, stroke);
    }
    if (br > 0) {
      const int from = R[1] > 0 ? R[1] : bt, to = R[2] > 0 ? R[2] : bb;
      fill_rect(r - br, t + from, br, h - from - to, stroke);
    }
    copy_corners(R, across, down, pack(fill), pack(stroke), l, t, r, b);
    return true;
  }

  void copy_corners(const int R[4], const int across[4], const int down[4], uint32_t fill, uint32_t stroke, int l,
                    int t, int r, int b) {
    for (int i = 0; i < 4; ++i) {
      const int n = R[i];
      if (n == 0) continue;
      const int x = (i == 1 || i == 2) ? r - n : l, y = (i == 2 || i == 3) ? b - n : t;
      copy(corner_texture({i, n, across[i], down[i], fill, stroke}), {0, 0, n, n}, {x, y, n, n});
    }
  }

  static bool uniform(const Corners& c) {
    return std::abs(c.top_left - c.top_right) < 0.01f && std::abs(c.top_left - c.bottom_right) < 0.01f &&
           std::abs(c.top_left - c.bottom_left) < 0.01f;
  }
  static bool uniform(const Edges& e) { return e.top == e.right && e.top == e.bottom && e.top == e.left; }

  void quad(const QuadPrim& q, const ContentMask& mask, float opacity) {
    if (q.bounds.empty()) return;
    use(nullptr, mask);
    Corners rr = effective_radii(q.bounds, q.radii, mask);
    bool has_border = q.border.any() && !q.border_color.transparent();
    bool solid = !q.background || !q.background->to;
    if (solid) {
      SDL_Color fill = q.background ? to_sdl(q.background->color, opacity) : SDL_Color{0, 0, 0, 0};
      SDL_Color stroke = has_border ? to_sdl(q.border_color, opacity) : SDL_Color{0, 0, 0, 0};
      if (sliced_box(q.bounds, rr, has_border ? q.border : Edges{}, fill, stroke, q.dashed)) return;
    }
    quad_triangles(q, mask, opacity);
  }

  void quad_triangles(const QuadPrim& q, const ContentMask& mask, float opacity) {
    use(nullptr, mask);
    Corners r = effective_radii(q.bounds, q.radii, mask);
    int segs[4];
    segs_for(r, 0.5f, segs);
    bool border = q.border.any() && !q.border_color.transparent();
    if (q.background &&
        !(q.background->color.transparent() && (!q.background->to || q.background->to->transparent()))) {
      const Background bg = *q.background;
      SDL_Color c = to_sdl(bg.color, opacity);
      std::function<SDL_Color(SDL_FPoint, SDL_Color)> shade;
      if (bg.to) {
        float ang = (bg.angle - 90) * kPi / 180;  // 90 degrees: left to right
        float dx = std::cos(ang), dy = std::sin(ang);
        Bounds b = q.bounds;
        float cx = b.center().x, cy = b.center().y;
        float half = std::abs(dx) * b.size.width / 2 + std::abs(dy) * b.size.height / 2;
        Rgba from = bg.color.to_rgba(), to = bg.to->to_rgba();
        float op = opacity;
        shade = [=](SDL_FPoint p, SDL_Color base) {
          float t = half > 0 ? ((p.x - cx) * dx + (p.y - cy) * dy) / (2 * half) + 0.5f : 0.f;
          t = std::clamp(t, 0.f, 1.f);
          auto mix = [&](uint8_t a, uint8_t b2) { return static_cast<uint8_t>(std::lround(a + (b2 - a) * t)); };
          // base.a is 0 on the outer feather and 255 inside.
          float alpha = (from.a + (to.a - from.a) * t) * op * (static_cast<float>(base.a) / 255.f);
          return SDL_Color{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b),
                           static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.f, 255.f)))};
        };
      }
      ring(q.bounds, r, -0.5f, segs, ra);
      ring(q.bounds, r, 0.5f, segs, rb);
      SDL_Color clear = c;
      clear.a = 0;
      auto* sh = bg.to ? &shade : nullptr;
      if (sh) c.a = 255;  // shade() recomputes alpha; a non-zero base marks "inside"
      fan(ra, c, sh);
      strip(ra, c, rb, clear, sh);
    }
    if (border && !uniform(q.border) && uniform(r) && r.top_left == 0) {
      // Square box with some sides only (a rule under a header): each side
      // a plain rectangle, so the sides without width stay clear.
      SDL_Color c = to_sdl(q.border_color, opacity);
      const Edges& w = q.border;
      const Bounds& b = q.bounds;
      const Bounds sides[] = {{b.origin, {b.size.width, w.top}},
                              {{b.right() - w.right, b.top()}, {w.right, b.size.height}},
                              {{b.left(), b.bottom() - w.bottom}, {b.size.width, w.bottom}},
                              {b.origin, {w.left, b.size.height}}};
      int none[4] = {1, 1, 1, 1};
      for (const Bounds& side : sides) {
        if (side.size.width <= 0 || side.size.height <= 0) continue;
        ring(side, Corners{}, 0, none, ra);
        fan(ra, c);
      }
      return;
    }
    if (border) {
      SDL_Color c = to_sdl(q.border_color, opacity), clear = c;
      clear.a = 0;
      const Edges& w = q.border;
      // Outer edge feather.
      ring(q.bounds, r, 0.5f, segs, ra);
      ring(q.bounds, r, -0.5f, segs, rb);
      strip(ra, clear, rb, c);
      // Inner edge: the box shrunk by the widths, radii reduced to match.
      Bounds inner{{q.bounds.left() + w.left, q.bounds.top() + w.top},
                   {std::max(0.f, q.bounds.size.width - w.left - w.right),
                    std::max(0.f, q.bounds.size.height - w.top - w.bottom)}};
      Corners ir{std::max(0.f, r.top_left - std::max(w.left, w.top)),
                 std::max(0.f, r.top_right - std::max(w.right, w.top)),
                 std::max(0.f, r.bottom_right - std::max(w.right, w.bottom)),
                 std::max(0.f, r.bottom_left - std::max(w.left, w.bottom))};
      // Keep the same sampling as the outer ring.
      ring(inner, ir, 0.5f, segs, rc);
      ring(inner, ir, -0.5f, segs, rd);
      strip(rb, c, rc, c);
      strip(rc, c, rd, clear);
    }
  }

  // Blurred shadows fade linearly over twice the blur across the edge of
  // the box grown by the spread. A shadow large enough is drawn as nine
  // slices of a (2K+1)-square picture: corners copied, sides stretched from
  // its middle row or column, the middle a plain fill (left out where the
  // box painted next hides it); a smaller one gets a picture of its own.
  struct ShadowKey {
    int w, h, pad;
    int radius, blur, spread;  // quarter pixels
    uint32_t color;
    auto operator<=>(const ShadowKey&) const = default;
  };
  TextureCache<ShadowKey> shadows{64};
  static constexpr int kShadowMiddle = 64;

  SDL_Texture* shadow_texture(const ShadowKey& k, float radius, float blur, float spread, SDL_Color c) {
    if (SDL_Texture** t = shadows.find(k, frame)) return *t;
    // Signed distance from a pixel centre to the rounded box.
    const float hw = static_cast<float>(k.w - 2 * k.pad) / 2, hh = static_cast<float>(k.h - 2 * k.pad) / 2;
    const float rad = std::clamp(radius, 0.f, std::min(hw, hh));
    const float cx = static_cast<float>(k.w) / 2, cy = static_cast<float>(k.h) / 2;
    std::vector<uint32_t> px(size_t(k.w) * size_t(k.h));
    const uint32_t rgb = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    for (int y = 0; y < k.h; ++y) {
      const float qy = std::abs(static_cast<float>(y) + 0.5f - cy) - (hh - rad);
      for (int x = 0; x < k.w; ++x) {
        const float qx = std::abs(static_cast<float>(x) + 0.5f - cx) - (hw - rad);
        const float d = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - rad;
        const float a = std::clamp((spread + blur - d) / (2 * blur), 0.f, 1.f) * static_cast<float>(c.a);
        px[size_t(y) * size_t(k.w) + size_t(x)] = (static_cast<uint32_t>(std::lround(a)) << 24) | rgb;
      }
    }
    SDL_Texture* t = make_texture(renderer, k.w, k.h, px);
    shadows.put(k, t, frame);
    return t;
  }

  // The device pixels a box certainly paints opaque whatever lies under
  // them: its whole width less the corner rows, and its whole height less
  // the corner columns.
  struct Cover {
    SDL_Rect wide, tall;
    bool holds(const SDL_Rect& r) const { return inside(r, wide) || inside(r, tall); }
    static bool inside(const SDL_Rect& r, const SDL_Rect& o) {
      return r.x >= o.x && r.y >= o.y && r.x + r.w <= o.x + o.w && r.y + r.h <= o.y + o.h;
    }
  };

  // Cuts from `dst` (and alike from `src`) a hidden part that spans it
  // across, at either end.
  static void trim(SDL_Rect& dst, SDL_Rect& src, const SDL_Rect& o) {
    if (o.x <= dst.x && o.x + o.w >= dst.x + dst.w) {
      const int top = std::max(dst.y, o.y), bottom = std::min(dst.y + dst.h, o.y + o.h);
      if (bottom <= top) return;
      if (top == dst.y) {
        const int cut = bottom - dst.y;
        dst.y += cut, src.y += cut, dst.h -= cut, src.h -= cut;
      } else if (bottom == dst.y + dst.h) {
        dst.h = src.h = top - dst.y;
      }
    } else if (o.y <= dst.y && o.y + o.h >= dst.y + dst.h) {
      const int left = std::max(dst.x, o.x), right = std::min(dst.x + dst.w, o.x + o.w);
      if (right <= left) return;
      if (left == dst.x) {
        const int cut = right - dst.x;
        dst.x += cut, src.x += cut, dst.w -= cut, src.w -= cut;
      } else if (right == dst.x + dst.w) {
        dst.w = src.w = left - dst.x;
      }
    }
  }

  bool blurred_box(const Bounds& shape, float radius, float blur, float spread, SDL_Color c,
                   const std::optional<Cover>& hidden) {
    const float s = scale;
    const int l = static_cast<int>(std::lround(shape.left() * s)), t = static_cast<int>(std::lround(shape.top() * s));
    const int r = static_cast<int>(std::lround(shape.right() * s));
    const int b = static_cast<int>(std::lround(shape.bottom() * s));
    if (r <= l || b <= t) return true;
    const float rad = radius * s, bl = blur * s, sp = spread * s;
    const int pad = static_cast<int>(std::ceil(std::max(0.f, sp + bl)));
    const int x0 = l - pad, y0 = t - pad, x1 = r + pad, y1 = b + pad;
    const int w = x1 - x0, h = y1 - y0;
    if (w > 4096 || h > 4096) return false;
    auto quarter = [](float v) { return static_cast<int>(std::lround(v * 4)); };
    // Corners take K pixels each way; the sides fade over T pixels, and
    // past them the shadow is solid.
    const int K = pad + static_cast<int>(std::ceil(std::max({rad, bl - sp, 0.f}))) + 1;
    const int T = std::min(K, pad + static_cast<int>(std::ceil(std::max(bl - sp, 0.f))) + 1);
    flush_geometry();
    if (w < 2 * K + 1 || h < 2 * K + 1) {
      SDL_Texture* tex = shadow_texture({w, h, pad, quarter(rad), quarter(bl), quarter(sp), pack(c)}, rad, bl, sp, c);
      copy(tex, {0, 0, w, h}, {x0, y0, w, h});
      return true;
    }
    // Sides are copied in pieces of the picture's middle, never stretched:
    // a stretched copy costs the software renderer a new blit set-up each
    // time. What the box painted next hides is left out.
    const int m = kShadowMiddle, n = 2 * K + m;
    SDL_Texture* tex = shadow_texture({n, n, pad, quarter(rad), quarter(bl), quarter(sp), pack(c)}, rad, bl, sp, c);
    if (!tex) return false;
    auto piece = [&](SDL_Rect src, SDL_Rect dst) {
      if (hidden) {
        if (hidden->holds(dst)) return;
        trim(dst, src, hidden->wide);
        trim(dst, src, hidden->tall);
      }
      copy(tex, src, dst);
    };
    auto solid = [&](SDL_Rect dst) {
      if (dst.w <= 0 || dst.h <= 0) return;
      if (batch_clip && !SDL_IntersectRect(&dst, &*batch_clip, &dst)) return;
      if (hidden) {
        if (hidden->holds(dst)) return;
        SDL_Rect unused = dst;
        trim(dst, unused, hidden->wide);
        trim(dst, unused, hidden->tall);
      }
      fill_rect(dst.x, dst.y, dst.w, dst.h, c);
    };
    piece({0, 0, K, K}, {x0, y0, K, K});
    piece({K + m, 0, K, K}, {x1 - K, y0, K, K});
    piece({K + m, K + m, K, K}, {x1 - K, y1 - K, K, K});
    piece({0, K + m, K, K}, {x0, y1 - K, K, K});
    for (int x = x0 + K; x < x1 - K; x += m) {
      const int len = std::min(m, x1 - K - x);
      piece({K, 0, len, T}, {x, y0, len, T});
      piece({K, n - T, len, T}, {x, y1 - T, len, T});
    }
    for (int y = y0 + K; y < y1 - K; y += m) {
      const int len = std::min(m, y1 - K - y);
      piece({0, K, T, len}, {x0, y, T, len});
      piece({n - T, K, T, len}, {x1 - T, y, T, len});
    }
    solid({x0 + K, y0 + T, w - 2 * K, K - T});
    solid({x0 + K, y1 - K, w - 2 * K, K - T});
    solid({x0 + T, y0 + K, w - 2 * T, h - 2 * K});
    return true;
  }

  std::optional<Cover> opaque_cover(const Primitive& p) const {
    const auto* q = std::get_if<QuadPrim>(&p.kind);
    if (!q || p.opacity < 1 || !q->background || q->background->to || q->background->color.to_rgba().a != 255) {
      return std::nullopt;
    }
    const Corners r = effective_radii(q->bounds, q->radii, p.mask);
    // A bordered box may go to the feathered triangles: a pixel less.
    const float edge = q->border.any() ? 1.f : 0.f;
    const float corner = std::ceil(std::max({r.top_left, r.top_right, r.bottom_right, r.bottom_left}) * scale);
    const Bounds& mb = p.mask.bounds;
    const float mask_corner = std::ceil(std::max({p.mask.radii.top_left, p.mask.radii.top_right,
                                                  p.mask.radii.bottom_right, p.mask.radii.bottom_left}) *
                                        scale);
    auto px = [&](float v) { return static_cast<float>(std::lround(v * scale)); };
    // The box less the edge pixel, within the mask (less its corners).
    const float l = std::max(px(q->bounds.left()) + edge, std::ceil(mb.left() * scale) + mask_corner);
    const float t = std::max(px(q->bounds.top()) + edge, std::ceil(mb.top() * scale) + mask_corner);
    const float rr = std::min(px(q->bounds.right()) - edge, std::floor(mb.right() * scale) - mask_corner);
    const float bb = std::min(px(q->bounds.bottom()) - edge, std::floor(mb.bottom() * scale) - mask_corner);
    if (rr - l <= 2 * corner || bb - t <= 2 * corner || !(rr - l < 1e7f) || !(bb - t < 1e7f)) return std::nullopt;
    auto rect = [](float x0, float y0, float x1, float y1) {
      return SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
    };
    return Cover{rect(l, t + corner, rr, bb - corner), rect(l + corner, t, rr - corner, bb)};
  }

  void shadow(const ShadowPrim& s, const ContentMask& mask, float opacity, const std::optional<Cover>& hidden) {
    use(nullptr, mask);
    const BoxShadow& sh = s.shadow;
    if (sh.color.transparent()) return;
    Corners r = s.radii.clamped(s.bounds.size);
    SDL_Color c = to_sdl(sh.color, opacity), clear = c;
    clear.a = 0;
    float blur = std::max(0.f, sh.blur);
    int segs[4];
    if (!sh.inset) {
      Bounds shape = s.bounds.offset(sh.offset);
      if (blur < 0.5f && sh.offset.x == 0 && sh.offset.y == 0 && uniform(r)) {
        // A hard ring (the focus ring) is a border around the grown box.
        Bounds grown = shape.inset(-sh.spread);
        if (sliced_box(grown, Corners::all(r.top_left + sh.spread), Edges::all(sh.spread), SDL_Color{0, 0, 0, 0}, c)) {
          return;
        }
      }
      if (blur < 0.5f) {
        // A hard ring (the focus ring): from the box's edge out to the spread.
        segs_for(r, sh.spread + 0.5f, segs);
        ring(shape, r, sh.spread + 0.5f, segs, ra);
        ring(shape, r, sh.spread - 0.5f, segs, rb);
        strip(ra, clear, rb, c);
        if (sh.offset.x == 0 && sh.offset.y == 0) {
          ring(s.bounds, r, 0.5f, segs, rc);
          ring(s.bounds, r, -0.5f, segs, rd);
          strip(rb, c, rc, c);
          strip(rc, c, rd, clear);
        } else {
          fan(rb, c);
        }
        return;
      }
      if (uniform(r) && blurred_box(shape, r.top_left, blur, sh.spread, c, hidden)) return;
      segs_for(r, sh.spread + blur, segs);
      SDL_Color half = c;
      half.a = static_cast<uint8_t>(c.a / 2);
      ring(shape, r, sh.spread + blur, segs, ra);
      ring(shape, r, sh.spread, segs, rb);
      ring(shape, r, sh.spread - blur, segs, rc);
      strip(ra, clear, rb, half);
      strip(rb, half, rc, c);
      fan(rc, c);
      return;
    }
    // Inset: a ring inside the box whose inner edge is moved by the spread
    // and the offset.
    if (blur < 0.5f && sh.offset.x == 0 && sh.offset.y == 0 && uniform(r)) {
      if (sliced_box(s.bounds, r, Edges::all(sh.spread), SDL_Color{0, 0, 0, 0}, c)) return;
    }
    segs_for(r, 0.5f, segs);
    Bounds inner = s.bounds.offset(sh.offset);
    ring(s.bounds, r, 0, segs, ra);
    ring(inner, r, -(sh.spread + blur / 2) + 0.5f, segs, rb);
    ring(inner, r, -(sh.spread + blur / 2) - 0.5f - blur, segs, rc);
    strip(ra, c, rb, c);
    strip(rb, c, rc, clear);
  }

  void path(const PathPrim& p, const ContentMask& mask, float opacity) {
    if (p.points.size() < 2) return;
    use(nullptr, mask);
    SDL_Color c = to_sdl(p.color, opacity), clear = c;
    clear.a = 0;
    float hw = std::max(p.width, 0.5f) / 2;
    if (p.width < 1) c.a = static_cast<uint8_t>(c.a * p.width);
    for (size_t i = 0; i + 1 < p.points.size(); ++i) {
      Point a = p.points[i], b = p.points[i + 1];
      float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
      if (len < 1e-4f) continue;
      float nx = -dy / len, ny = dx / len;
      // Extend each segment by half the width so joins overlap.
      float ex = dx / len * hw * 0.5f, ey = dy / len * hw * 0.5f;
      Point a2{a.x - ex, a.y - ey}, b2{b.x + ex, b.y + ey};
      auto at = [&](Point q, float off) { return SDL_FPoint{q.x + nx * off, q.y + ny * off}; };
      float inner = std::max(0.f, hw - 0.5f), outer = hw + 0.5f;
      int base = static_cast<int>(verts.size());
      vertex(at(a2, -outer), clear);
      vertex(at(a2, -inner), c);
      vertex(at(a2, inner), c);
      vertex(at(a2, outer), clear);
      vertex(at(b2, -outer), clear);
      vertex(at(b2, -inner), c);
      vertex(at(b2, inner), c);
      vertex(at(b2, outer), clear);
      for (int k = 0; k < 3; ++k) {
        tri(base + k, base + k + 1, base + 5 + k);
        tri(base + k, base + 5 + k, base + 4 + k);
      }
    }
  }

  void upload_pages(TextSystem& text) {
    auto& pages_src = text.atlas().pages();
    for (size_t i = 0; i < pages_src.size(); ++i) {
      AtlasPage& page = pages_src[i];
      if (i >= pages.size()) {
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           AtlasPage::kSize, AtlasPage::kSize);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        pages.push_back(t);
        page_generation.push_back(0);
        SDL_UpdateTexture(t, nullptr, page.pixels.data(), AtlasPage::kSize * 4);
        page_generation[i] = page.generation;
        ++stats->atlas_uploads;
        continue;
      }
      if (page_generation[i] != page.generation && page.dirty_bottom > page.dirty_top) {
        SDL_Rect rect{0, page.dirty_top, AtlasPage::kSize, page.dirty_bottom - page.dirty_top};
        SDL_UpdateTexture(pages[i], &rect, &page.pixels[size_t(page.dirty_top) * AtlasPage::kSize],
                          AtlasPage::kSize * 4);
        ++stats->atlas_uploads;
      }
      page_generation[i] = page.generation;
    }
    // Every target that drew from this atlas has the rows now; rows only
    // grow, so a later target that starts fresh uploads the whole page.
    for (auto& page : pages_src) {
      page.dirty_top = AtlasPage::kSize;
      page.dirty_bottom = 0;
    }
  }

  void glyph(const GlyphPrim& g, const ContentMask& mask, float opacity) {
    if (g.page >= pages.size()) return;
    use(pages[g.page], mask);
    SDL_Color c = to_sdl(g.color, opacity);
    float inv = 1.f / AtlasPage::kSize;
    float u0 = static_cast<float>(g.atlas_x) * inv, v0 = static_cast<float>(g.atlas_y) * inv;
    float u1 = u0 + g.bounds.size.width * inv, v1 = v0 + g.bounds.size.height * inv;
    float s = scale;
    scale = 1;  // glyph bounds are device pixels already
    int base = vertex({g.bounds.left(), g.bounds.top()}, c, {u0, v0});
    vertex({g.bounds.right(), g.bounds.top()}, c, {u1, v0});
    vertex({g.bounds.right(), g.bounds.bottom()}, c, {u1, v1});
    vertex({g.bounds.left(), g.bounds.bottom()}, c, {u0, v1});
    scale = s;
    tri(base, base + 1, base + 2);
    tri(base, base + 2, base + 3);
  }

  SDL_Texture* svg_texture(std::span<const std::byte> svg, int w, int h) {
    auto key = std::pair{static_cast<const void*>(svg.data()), (int64_t{w} << 32) | h};
    if (auto it = svgs.find(key); it != svgs.end()) return it->second;
    // SDL_image's parser turns colour names it does not know into grey, so
    // the current colour becomes white and the vertex colour tints it.
    std::string text(reinterpret_cast<const char*>(svg.data()), svg.size());
    for (size_t pos; (pos = text.find("currentColor")) != std::string::npos;) text.replace(pos, 12, "#ffffff");
    SDL_Texture* tex = nullptr;
    if (SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()))) {
      if (SDL_Surface* surf = IMG_LoadSizedSVG_RW(rw, w, h)) {
        if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(surf, SDL_PIXELFORMAT_ARGB8888, 0)) {
          SDL_LockSurface(argb);
          for (int y = 0; y < argb->h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(argb->pixels) + y * argb->pitch);
            for (int x = 0; x < argb->w; ++x) row[x] = (row[x] & 0xff000000u) | 0x00ffffffu;
          }
          SDL_UnlockSurface(argb);
          tex = SDL_CreateTextureFromSurface(renderer, argb);
          if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
          SDL_FreeSurface(argb);
        }
        SDL_FreeSurface(surf);
      }
      SDL_RWclose(rw);
    }
    svgs[key] = tex;
    return tex;
  }

  SDL_Texture* image_texture(const Image& img, size_t frame) {
    uint64_t key = img.id * 64 + std::min<size_t>(frame, 63);
    if (auto it = images.find(key); it != images.end()) return it->second;
    SDL_Texture* tex = nullptr;
    if (frame < img.frames.size() && img.width > 0 && img.height > 0) {
      tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, img.width, img.height);
      if (tex) {
        SDL_UpdateTexture(tex, nullptr, img.frames[frame].data(), img.width * 4);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
      }
    }
    images[key] = tex;
    return tex;
  }

  void sprite(const SpritePrim& s, const ContentMask& mask, float opacity) {
    if (s.bounds.empty()) return;
    SDL_Texture* tex = nullptr;
    if (s.image) {
      tex = image_texture(*s.image, s.frame);
    } else if (!s.svg.empty()) {
      tex = svg_texture(s.svg, static_cast<int>(std::lround(s.bounds.size.width * scale)),
                        static_cast<int>(std::lround(s.bounds.size.height * scale)));
    }
    if (!tex) return;
    use(tex, mask);
    SDL_Color c = to_sdl(s.tint, opacity);
    Point ctr = s.bounds.center();
    float cs = std::cos(s.rotation), sn = std::sin(s.rotation);
    auto rot = [&](float x, float y) {
      float dx = x - ctr.x, dy = y - ctr.y;
      return SDL_FPoint{ctr.x + dx * cs - dy * sn, ctr.y + dx * sn + dy * cs};
    };
    Corners r = effective_radii(s.bounds, s.radii, mask);
    if (!r.any()) {
      int base = vertex(rot(s.bounds.left(), s.bounds.top()), c, {0, 0});
      vertex(rot(s.bounds.right(), s.bounds.top()), c, {1, 0});
      vertex(rot(s.bounds.right(), s.bounds.bottom()), c, {1, 1});
      vertex(rot(s.bounds.left(), s.bounds.bottom()), c, {0, 1});
      tri(base, base + 1, base + 2);
      tri(base, base + 2, base + 3);
      return;
    }
    rounded_picture(s.bounds, r, c);
  }

  // A rounded picture: its inside as axis-aligned rectangles, which SDL
  // copies, and each corner as a small fan feathered along its arc. One fan
  // over the whole outline hands SDL's software triangle filler triangles
  // as large as the picture, and for a picture over about 1,200 pixels wide
  // it samples the wrong places (a second, shifted copy of the picture) or
  // reads past the picture's end.
  void rounded_picture(const Bounds& b, const Corners& r, SDL_Color c) {
    auto uv = [&](float x, float y) {
      // SDL refuses a whole batch with any coordinate outside 0..1.
      return SDL_FPoint{std::clamp((x - b.left()) / b.size.width, 0.f, 1.f),
                        std::clamp((y - b.top()) / b.size.height, 0.f, 1.f)};
    };
    auto rect = [&](float x0, float y0, float x1, float y1) {
      if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
      int base = vertex({x0, y0}, c, uv(x0, y0));
      vertex({x1, y0}, c, uv(x1, y0));
      vertex({x1, y1}, c, uv(x1, y1));
      vertex({x0, y1}, c, uv(x0, y1));
      tri(base, base + 1, base + 2);
      tri(base, base + 2, base + 3);
    };
    const float L = b.left(), T = b.top(), R = b.right(), B = b.bottom();
    const float tl = r.top_left, tr = r.top_right, br = r.bottom_right, bl = r.bottom_left;
    const float top = std::max(tl, tr), bottom = std::max(bl, br);
    rect(L, T + top, R, B - bottom);   // between the corners' rows
    rect(L + tl, T, R - tr, T + top);  // between the top corners
    rect(L, T + tl, L + tl, T + top);  // under a top corner smaller than the other
    rect(R - tr, T + tr, R, T + top);
    rect(L + bl, B - bottom, R - br, B);  // between the bottom corners
    rect(L, B - bottom, L + bl, B - bl);
    rect(R - br, B - bottom, R, B - br);
    SDL_Color clear = c;
    clear.a = 0;
    // Top-left, top-right, bottom-right, bottom-left: centre and start angle.
    const float radii[4] = {tl, tr, br, bl};
    const SDL_FPoint centres[4] = {{L + tl, T + tl}, {R - tr, T + tr}, {R - br, B - br}, {L + bl, B - bl}};
    for (int k = 0; k < 4; ++k) {
      const float rad = radii[k];
      if (rad <= 0) continue;
      const SDL_FPoint o = centres[k];
      const float a0 = kPi + static_cast<float>(k) * kPi / 2;
      const int n = std::clamp(static_cast<int>(std::ceil(rad * scale / 2)), 2, 32);
      auto at = [&](int i, float d) {
        const float a = a0 + (kPi / 2) * static_cast<float>(i) / static_cast<float>(n);
        return SDL_FPoint{o.x + d * std::cos(a), o.y + d * std::sin(a)};
      };
      const float inner = std::max(0.f, rad - 0.5f), outer = rad + 0.5f;
      const int centre = vertex(o, c, uv(o.x, o.y));
      for (int i = 0; i < n; ++i) {
        const SDL_FPoint p = at(i, inner), q = at(i + 1, inner);
        const SDL_FPoint pp = at(i, outer), qq = at(i + 1, outer);
        const int vp = vertex(p, c, uv(p.x, p.y)), vq = vertex(q, c, uv(q.x, q.y));
        tri(centre, vp, vq);
        const int wp = vertex(pp, clear, uv(pp.x, pp.y)), wq = vertex(qq, clear, uv(qq.x, qq.y));
        tri(vp, vq, wq);
        tri(vp, wq, wp);
      }
    }
  }
};

Rasterizer::Rasterizer(SDL_Renderer* renderer, SDL_Surface* target)
    : impl_(std::make_unique<Impl>(renderer, target)) {
  impl_->stats = &stats_;
}

Rasterizer::~Rasterizer() = default;

void Rasterizer::drop_image(uint64_t image_id) {
  for (auto it = impl_->images.begin(); it != impl_->images.end();) {
    if (it->first / 64 == image_id) {
      SDL_DestroyTexture(it->second);
      it = impl_->images.erase(it);
    } else {
      ++it;
    }
  }
}

void Rasterizer::draw(const Scene& scene, TextSystem& text) {
  Impl& d = *impl_;
  d.scale = scene.scale;
  ++d.frame;
  d.direct = nullptr;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(d.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
    SDL_Window* window = SDL_RenderGetWindow(d.renderer);
    d.direct = d.target ? d.target : window ? SDL_GetWindowSurface(window) : nullptr;
    if (d.direct && d.direct->format->BytesPerPixel != 4) d.direct = nullptr;
  }
  SDL_SetRenderDrawBlendMode(d.renderer, SDL_BLENDMODE_BLEND);
  SDL_RenderSetClipRect(d.renderer, nullptr);
  d.clip_set = false;
  d.batch_clip.reset();
  d.batch_texture = nullptr;
  const auto& prims = scene.primitives();
  // Whatever lies under the last opaque box covering the whole target is
  // never seen: start there, without clearing.
  size_t first = 0;
  bool covered = false;
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(d.renderer, &out_w, &out_h);
  for (size_t i = prims.size(); i-- > 0;) {
    if (auto c = d.opaque_cover(prims[i]); c && c->holds(SDL_Rect{0, 0, out_w, out_h})) {
      first = i;
      covered = true;
      break;
    }
  }
  if (!covered) {
    SDL_SetRenderDrawColor(d.renderer, scene.clear_color.r, scene.clear_color.g, scene.clear_color.b,
                           scene.clear_color.a);
    SDL_RenderClear(d.renderer);
  }
  d.upload_pages(text);
  for (size_t i = first; i < prims.size(); ++i) {
    const Primitive& p = prims[i];
    if (p.opacity <= 0) continue;
    std::visit(
        [&](const auto& prim) {
          using T = std::decay_t<decltype(prim)>;
          if constexpr (std::is_same_v<T, QuadPrim>) d.quad(prim, p.mask, p.opacity);
          if constexpr (std::is_same_v<T, ShadowPrim>) {
            // A box's shadows come just before the box itself.
            std::optional<Impl::Cover> hidden;
            size_t j = i + 1;
            while (j < prims.size() && std::holds_alternative<ShadowPrim>(prims[j].kind)) ++j;
            if (j < prims.size() && prims[j].mask == p.mask) hidden = d.opaque_cover(prims[j]);
            d.shadow(prim, p.mask, p.opacity, hidden);
          }
          if constexpr (std::is_same_v<T, PathPrim>) d.path(prim, p.mask, p.opacity);
          if constexpr (std::is_same_v<T, GlyphPrim>) d.glyph(prim, p.mask, p.opacity);
          if constexpr (std::is_same_v<T, SpritePrim>) d.sprite(prim, p.mask, p.opacity);
        },
        p.kind);
  }
  d.flush();
  SDL_RenderSetClipRect(d.renderer, nullptr);
  d.shadows.sweep(d.frame);
  d.corners.sweep(d.frame);
}

std::expected<std::shared_ptr<const Image>, Error> decode_image(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return std::unexpected(Error::no_image_data());
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::unexpected(Error::image_too_large());
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::unexpected(Error::refused(SDL_GetError()));
  SDL_Surface* s = IMG_Load_RW(rw, 1);
  if (!s) return std::unexpected(Error::refused(IMG_GetError()));
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!argb) return std::unexpected(Error::refused(SDL_GetError()));
  std::vector<uint32_t> px(size_t(argb->w) * size_t(argb->h));
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y) {
    std::memcpy(&px[size_t(y) * size_t(argb->w)], static_cast<uint8_t*>(argb->pixels) + y * argb->pitch,
                size_t(argb->w) * 4);
  }
  SDL_UnlockSurface(argb);
  int w = argb->w, h = argb->h;
  SDL_FreeSurface(argb);
  return Image::from_pixels(w, h, std::move(px));
}

}  // namespace gui
