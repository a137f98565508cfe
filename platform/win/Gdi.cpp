/*
 * Simulates GDI in memory: one process-wide table maps integer handles to bitmaps, brushes,
 * palettes and device contexts, and drawing reads and writes bitmap bytes directly. A caller makes
 * a memory context, selects a bitmap into it, then fills or copies; both drawing calls resolve the
 * context to its bitmap through TargetOf and clip before touching pixels. Calls that look up or
 * change the maps hold the table's mutex throughout, and the helpers rely on that instead of
 * locking themselves. A bitmap remembers the context it is selected into, which decides whether it
 * can be deleted or selected elsewhere.
 */
#include "platform/win/Gdi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/win/ImageLimits.h"

namespace {

enum class Kind { kBitmap, kBrush, kPalette };

// One struct serves all three kinds; kind tells which group of fields means anything.
struct Object {
  Kind kind;
  // Set by AddStock. A stock object outlives DeleteObject and is never tied to one context, so
  // many contexts can hold it at once.
  bool stock = false;
  // Bitmap
  LONG width = 0, height = 0, stride = 0;
  // 24 or 32 for bitmaps from CreateDIBSection; 1 only for the stock bitmap, which is not drawn
  // into.
  int bpp = 0;
  // Must not be resized once the bitmap exists: CreateDIBSection and GetObjectW hand out pointers
  // into this buffer.
  std::vector<BYTE> bits;
  // The single memory context holding this bitmap, or null. While set, DeleteObject refuses the
  // bitmap and other contexts cannot select it.
  HDC selectedInto = nullptr;
  // Brush
  bool nullBrush = false;
  COLORREF color = 0;
};

// A context from GetDC keeps memory false and its three handles null; GetCurrentObject substitutes
// stock objects for its brush and palette.
struct Context {
  bool memory = false;
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  HPALETTE palette = nullptr;
  int stretchMode = BLACKONWHITE;
};

struct Table {
  std::mutex mutex;
  // Feeds both maps, so an object and a context never share a number, and starts above zero so
  // that no handle is null.
  uintptr_t next = 0x1000;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  std::unordered_map<uintptr_t, Context> contexts;
  // Indexed by the stock constants; the slots from 6 to 14 stay null.
  HGDIOBJ stock[16] = {};
  HBITMAP stockBitmap = nullptr;

  Table() {
    const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                               RGB(0, 0, 0)};
    // The order of greys matches the constants WHITE_BRUSH (0) to BLACK_BRUSH (4), so the loop
    // index is also the stock index.
    for (int i = 0; i < 5; ++i) stock[i] = AddStock(Brush(greys[i], false));
    stock[NULL_BRUSH] = AddStock(Brush(0, true));
    auto pal = std::make_shared<Object>();
    pal->kind = Kind::kPalette;
    stock[DEFAULT_PALETTE] = AddStock(pal);
    auto one = std::make_shared<Object>();
    one->kind = Kind::kBitmap;
    one->width = one->height = 1;
    one->bpp = 1;
    // One pixel at 1 bit still takes a full row of 4 bytes, because rows are padded to 4.
    one->stride = 4;
    one->bits.assign(4, 0);
    stockBitmap = AddStock(one);
  }
  static std::shared_ptr<Object> Brush(COLORREF c, bool null) {
    auto b = std::make_shared<Object>();
    b->kind = Kind::kBrush;
    b->color = c & 0xFFFFFF;
    b->nullBrush = null;
    return b;
  }
  HGDIOBJ AddStock(std::shared_ptr<Object> o) {
    o->stock = true;
    return Add(std::move(o));
  }
  // The caller holds the mutex, except in the constructor, where no other thread can reach the
  // table yet.
  HGDIOBJ Add(std::shared_ptr<Object> o) {
    const uintptr_t h = next++;
    objects.emplace(h, std::move(o));
    return reinterpret_cast<HGDIOBJ>(h);
  }
  std::shared_ptr<Object> Find(HGDIOBJ h) {
    auto it = objects.find(reinterpret_cast<uintptr_t>(h));
    return it == objects.end() ? nullptr : it->second;
  }
  // The pointer leads into the map and stays good while other contexts are added, but not after
  // this one is erased.
  Context* FindDC(HDC dc) {
    auto it = contexts.find(reinterpret_cast<uintptr_t>(dc));
    return it == contexts.end() ? nullptr : &it->second;
  }
};

Table& T() {
  static Table* table = new Table;  // contexts may be released during static destruction
  return *table;
}

// The bitmap a memory context draws into (null without one).
std::shared_ptr<Object> TargetOf(Table& t, HDC dc) {
  Context* c = t.FindDC(dc);
  // Null covers both a bad context and one with no surface. FillRect counts a known context
  // without a surface as success, while BitBlt fails.
  if (!c || !c->memory || c->bitmap == t.stockBitmap) return nullptr;
  auto b = t.Find(c->bitmap);
  return b && (b->bpp == 24 || b->bpp == 32) ? b : nullptr;
}

// Does no bounds check, so callers clip first. A 32-bit pixel comes back with its stored alpha; a
// 24-bit one gets alpha 0xFF, so bytes 10 20 30 (hex) become 0xFF302010.
uint32_t ReadPixel(const Object& b, LONG x, LONG y) {
  const BYTE* p = b.bits.data() + size_t(y) * b.stride;
  if (b.bpp == 32) {
    uint32_t w;
    std::memcpy(&w, p + size_t(x) * 4, 4);
    return w;
  }
  p += size_t(x) * 3;
  return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The inverse of ReadPixel, with the same need for clipped coordinates. A 24-bit target drops the
// alpha byte; a 32-bit one stores it as given.
void WritePixel(Object& b, LONG x, LONG y, uint32_t w) {
  BYTE* p = b.bits.data() + size_t(y) * b.stride;
  if (b.bpp == 32) {
    std::memcpy(p + size_t(x) * 4, &w, 4);
  } else {
    p += size_t(x) * 3;
    p[0] = BYTE(w);
    p[1] = BYTE(w >> 8);
    p[2] = BYTE(w >> 16);
  }
}

}  // namespace

HDC GetDC(HWND) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  const uintptr_t h = t.next++;
  t.contexts.emplace(h, Context{});
  return reinterpret_cast<HDC>(h);
}

int ReleaseDC(HWND, HDC dc) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context* c = t.FindDC(dc);
  // Memory contexts are refused here and belong to DeleteDC, which also has a bitmap to let go.
  if (!c || c->memory) return 0;
  t.contexts.erase(reinterpret_cast<uintptr_t>(dc));
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context c;
  c.memory = true;
  c.bitmap = t.stockBitmap;
  c.brush = t.stock[WHITE_BRUSH];
  c.palette = t.stock[DEFAULT_PALETTE];
  const uintptr_t h = t.next++;
  t.contexts.emplace(h, c);
  return reinterpret_cast<HDC>(h);
}

BOOL DeleteDC(HDC dc) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context* c = t.FindDC(dc);
  if (!c || !c->memory) return FALSE;
  // Lets go of the bitmap so that it can be deleted or selected elsewhere. This reads the
  // context's entry, so it comes before the erase.
  if (auto b = t.Find(c->bitmap); b && b->selectedInto == dc) b->selectedInto = nullptr;
  t.contexts.erase(reinterpret_cast<uintptr_t>(dc));
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context* c = t.FindDC(dc);
  auto o = t.Find(object);
  if (!c || !c->memory || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::kBitmap: {
      // Selecting a bitmap again into the context that already holds it is allowed.
      if (o->selectedInto && o->selectedInto != dc) return nullptr;
      old = c->bitmap;
      // The old bitmap is cleared before the new one is marked. When both are the same bitmap, the
      // other order would wipe the mark just set.
      if (auto prev = t.Find(old); prev && prev->selectedInto == dc) prev->selectedInto = nullptr;
      if (!o->stock) o->selectedInto = dc;
      c->bitmap = object;
      break;
    }
    case Kind::kBrush:
      old = c->brush;
      c->brush = object;
      break;
    case Kind::kPalette:
      old = c->palette;
      c->palette = object;
      break;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context* c = t.FindDC(dc);
  if (!c) return nullptr;
  switch (type) {
    case OBJ_BITMAP:
      return c->memory ? c->bitmap : nullptr;
    case OBJ_BRUSH:
      return c->memory ? c->brush : t.stock[WHITE_BRUSH];
    case OBJ_PAL:
      return c->memory ? c->palette : t.stock[DEFAULT_PALETTE];
    default:
      return nullptr;
  }
}

HGDIOBJ GetStockObject(int which) {
  if (which < 0 || which >= 16) return nullptr;
  // Needs no lock: the array is filled while the table is constructed and does not change
  // afterwards.
  return T().stock[which];
}

BOOL DeleteObject(HGDIOBJ object) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto o = t.Find(object);
  if (!o) return FALSE;
  // Reports success but keeps the object, since contexts and later callers share it.
  if (o->stock) return TRUE;
  if (o->kind == Kind::kBitmap && o->selectedInto) return FALSE;
  t.objects.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (auto o = t.Find(object)) return o->kind == Kind::kBitmap ? OBJ_BITMAP : o->kind == Kind::kBrush ? OBJ_BRUSH : OBJ_PAL;
  if (Context* c = t.FindDC(reinterpret_cast<HDC>(object))) return c->memory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto o = t.Find(object);
  if (!o || o->kind != Kind::kBitmap || !out || size < int(sizeof(BITMAP))) return 0;
  BITMAP bm{};
  bm.bmWidth = o->width;
  bm.bmHeight = o->height;
  bm.bmWidthBytes = o->stride;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = WORD(o->bpp);
  // Points at the live pixels, not a copy, and holds until the bitmap is deleted. The stock bitmap
  // gives no access to its bits.
  bm.bmBits = o->stock ? nullptr : o->bits.data();
  std::memcpy(out, &bm, sizeof bm);
  return int(sizeof bm);
}

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context* c = t.FindDC(dc);
  if (!c) return 0;
  const int old = c->stretchMode;
  c->stretchMode = mode;
  return old;
}

int GetStretchBltMode(HDC dc) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  Context* c = t.FindDC(dc);
  return c ? c->stretchMode : 0;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD) {
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || info->bmiHeader.biCompression != BI_RGB) return nullptr;
  const int64_t w = info->bmiHeader.biWidth;
  // Widened before the sign is flipped, because negating the lowest 32-bit value would overflow.
  // The result, 2147483648, is then turned down by the size limit.
  const int64_t h = info->bmiHeader.biHeight < 0 ? -int64_t(info->bmiHeader.biHeight) : info->bmiHeader.biHeight;
  const int bpp = info->bmiHeader.biBitCount;
  if ((bpp != 24 && bpp != 32) || !ImageSizeAllowed(w, h))
    return nullptr;
  std::shared_ptr<Object> b;
  // The buffer is allocated and zeroed before the mutex is taken, so a large bitmap does not hold
  // up other threads.
  try {
    b = std::make_shared<Object>();
    b->kind = Kind::kBitmap;
    b->width = LONG(w);
    b->height = LONG(h);
    b->bpp = bpp;
    // Rounds 24-bit rows up to a multiple of 4: width 5 gives 15 bytes, 15 + 3 = 18, and clearing
    // the low two bits leaves 16. The side limit keeps either stride well inside a LONG.
    b->stride = bpp == 32 ? LONG(w * 4) : LONG((w * 3 + 3) & ~int64_t(3));
    b->bits.assign(size_t(b->stride) * size_t(h), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Read before the move below empties b. The buffer itself stays where it is, as only the pointer
  // to the object moves.
  if (bits) *bits = b->bits.data();
  return t.Add(std::move(b));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.Add(Table::Brush(color, false));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto br = t.Find(brush);
  if (!rect || !br || br->kind != Kind::kBrush || !t.FindDC(dc)) return 0;
  auto b = TargetOf(t, dc);
  if (!b || br->nullBrush) return 1;
  // Clips to the bitmap: left -5 and right 10 on a width of 8 become 0 and 8. A reversed or fully
  // outside rectangle leaves an empty range, and the loops do nothing.
  const LONG x0 = std::max<LONG>(rect->left, 0), x1 = std::min(rect->right, b->width);
  const LONG y0 = std::max<LONG>(rect->top, 0), y1 = std::min(rect->bottom, b->height);
  // Red sits in the low byte of a COLORREF but in the third byte of a pixel word, so RGB(255, 128,
  // 0), which is 0x000080FF, becomes 0xFFFF8000.
  const uint32_t w = 0xFF000000u | (uint32_t(GetRValue(br->color)) << 16) | (uint32_t(GetGValue(br->color)) << 8) |
                     GetBValue(br->color);
  for (LONG y = y0; y < y1; ++y)
    for (LONG x = x0; x < x1; ++x) WritePixel(*b, x, y, w);
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  if (rop != SRCCOPY || width < 0 || height < 0) return FALSE;
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto d = TargetOf(t, dest);
  auto s = TargetOf(t, source);
  if (!d || !s) return FALSE;
  // Only the part inside both bitmaps is copied, so only that part is held: a block asked far
  // larger than the bitmaps costs nothing more.
  const int64_t i0 = std::max<int64_t>({0, -int64_t(sx), -int64_t(x)});
  // Ranges are offsets within the block, in 64 bits so extreme coordinates cannot overflow. With x
  // = -3, sx = 0, width 10, a source 20 wide and a target 5 wide, i runs from 3 to 8: source
  // columns 3 to 7 land in target columns 0 to 4.
  const int64_t i1 = std::min<int64_t>({width, int64_t(s->width) - sx, int64_t(d->width) - x});
  const int64_t j0 = std::max<int64_t>({0, -int64_t(sy), -int64_t(y)});
  const int64_t j1 = std::min<int64_t>({height, int64_t(s->height) - sy, int64_t(d->height) - y});
  // A block entirely outside either bitmap is a success that copies nothing.
  if (i0 >= i1 || j0 >= j1) return TRUE;
  // A copy of the source rows first, so that overlapping blocks of one bitmap copy as a whole.
  const size_t w = size_t(i1 - i0), h = size_t(j1 - j0);
  std::vector<uint32_t> block;
  try {
    block.resize(w * h);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  for (size_t j = 0; j < h; ++j)
    for (size_t i = 0; i < w; ++i) block[j * w + i] = ReadPixel(*s, LONG(sx + i0 + int64_t(i)), LONG(sy + j0 + int64_t(j)));
  for (size_t j = 0; j < h; ++j)
    for (size_t i = 0; i < w; ++i) WritePixel(*d, LONG(x + i0 + int64_t(i)), LONG(y + j0 + int64_t(j)), block[j * w + i]);
  return TRUE;
}

// Builds a whole BMP file in memory, asking row for one line of B, G, R bytes at a time, last row
// first. A 5 x 2 image has 16-byte rows and takes 54 + 32 = 86 bytes.
std::string BmpFile24(LONG width, LONG height, LONG pixelsPerMeter, const std::function<void(LONG, BYTE*)>& row) {
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  const size_t offset = sizeof file + sizeof info;
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = static_cast<DWORD>(offset + stride * size_t(height));
  file.bfOffBits = static_cast<DWORD>(offset);
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(stride * size_t(height));
  info.biXPelsPerMeter = info.biYPelsPerMeter = pixelsPerMeter;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  // One buffer serves all rows and is not cleared between them, so row has to write all width * 3
  // bytes. Padding stays zero as long as row leaves it alone.
  std::string line(stride, '\0');
  // A positive biHeight means the file stores its bottom row first.
  for (LONG y = height - 1; y >= 0; --y) {
    row(y, reinterpret_cast<BYTE*>(line.data()));
    bytes.append(line);
  }
  return bytes;
}

namespace gditest {

size_t LiveContexts() {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.contexts.size();
}

size_t LiveObjects() {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  size_t n = 0;
  for (const auto& [handle, object] : t.objects)
    if (!object->stock) ++n;
  return n;
}

}  // namespace gditest
