/*
 * Keeps a drawing surface off the screen and copies the changed part of it to the screen through
 * DirectDraw; also decodes bitmaps and builds the colour table. Initialize must succeed before
 * anything can be shown. From then on frames are drawn into FSurface, FDirty collects what differs
 * from the screen, and PresentFrame copies that part. Image lists register with the display and
 * follow the life of its surfaces through Notify. FCalling is set while surfaces are made,
 * restored or given up, and keeps drawing and restoring from starting in the middle of that.
 */
#include "DXDraws.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// TDXDraw

namespace {

// The draws resolve system colour names through the system itself.
uint32_t SystemColor(int32_t Index) {
  const COLORREF c = GetSysColor(Index);
  // A COLORREF holds red in its lowest byte, while colours here hold it in bits 16 to 23:
  // 0x00C08040 becomes 0x4080C0.
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// The comma expression installs the resolver while the program's static objects are set up and
// then yields true for the constant.
const bool SystemColorsInstalled = (SetSystemColorResolver(SystemColor), true);

// Sets a flag for a scope, also when an exception passes.
class TFlagGuard {
 public:
  // The old value is kept, so a guard inside another one leaves the flag set for the outer scope.
  explicit TFlagGuard(bool& Flag) : FFlag(Flag), FOld(Flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = FOld; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

}  // namespace

TDXDraw::TDXDraw(TComponent* AOwner) : TWinControl(AOwner) {
  (void)SystemColorsInstalled;
  FColor = clBlack;
  FDisplay = {1024, 768, 16, true, true, false};
  FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
}

TDXDraw::~TDXDraw() {
  // The surfaces go first, while the listeners are still registered to hear of it; dxntDestroying
  // then makes them drop their pointer to this control.
  Finalize();
  Notify(dxntDestroying);
}

void TDXDraw::SetSurfaceSize(int W, int H) {
  FSurfaceWidth = W;
  FSurfaceHeight = H;
}

void TDXDraw::RegisterNotify(TDXDrawNotify* N) {
  // Null and repeated registrations are ignored, so a listener hears each notice once.
  if (N && std::find(FNotifies.begin(), FNotifies.end(), N) == FNotifies.end()) FNotifies.push_back(N);
}

void TDXDraw::UnRegisterNotify(TDXDrawNotify* N) {
  FNotifies.erase(std::remove(FNotifies.begin(), FNotifies.end(), N), FNotifies.end());
}

void TDXDraw::Notify(TDXDrawNotifyType NotifyType) {
  const std::vector<TDXDrawNotify*> notifies = FNotifies;  // a notice may unregister
  for (TDXDrawNotify* n : notifies) n->DXDrawNotify(this, NotifyType);
}

void TDXDraw::UpdatePalette() {
  if (FInitialized && FPrimary) {
    FDirectDraw.SetPalette(*FPrimary, ColorTable.data());
    FDirty.InvalidateScreen();
  }
}

TDDSurface* TDXDraw::BackDD() const { return static_cast<TDDSurface*>(FSurface->IDDSurface()); }

// Replaces the back surface with a black one. With FAutoSize the control's size is also written to
// FSurfaceWidth and FSurfaceHeight, so both report the size in use.
void TDXDraw::MakeBackSurface() {
  const int w = FAutoSize ? Width() : FSurfaceWidth;
  const int h = FAutoSize ? Height() : FSurfaceHeight;
  FSurfaceWidth = w;
  FSurfaceHeight = h;
  FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
  FSurface->SystemMemory = (FOptions & doSystemMemory) != 0;
  // A control of no area still gets a surface of one pixel, so that the
  // control counts as set up; nothing of it is ever shown.
  FSurface->SetSize(w > 0 ? w : 1, h > 0 ? h : 1);
  FSurface->Fill(0);
  FDirty.Invalidate();
}

void TDXDraw::Initialize() {
  // There is one try per control: after a failure, or after Finalize, a further call returns at
  // once.
  if (FInitTried) return;
  FInitTried = true;
  {
    TFlagGuard calling(FCalling);
    try {
      HWND window = Handle();
      if (window == nullptr) throw EDirectDrawError(L"IDirectDraw cannot be made");
      if (!FDirectDraw.Create(window)) throw EDirectDrawError(L"IDirectDraw cannot be made");
      FPrimary = FDirectDraw.CreatePrimary(window);
      if (!FPrimary) throw EDirectDrawSurfaceError(L"Surface cannot be made");
      MakeBackSurface();
      FInitialized = true;
      FDirectDraw.SetPalette(*FPrimary, ColorTable.data());
    } catch (...) {
      // Undoes a half-finished setup before the exception goes on: surfaces first, then the
      // DirectDraw object they came from. FSurface gets an empty object instead of null because
      // other methods use it without a null test.
      FPrimary.reset();
      FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
      FDirectDraw.Release();
      throw;
    }
    Notify(dxntInitialize);
  }
  if (OnInitialize) OnInitialize(this);
  // Runs outside the guard, since Restore returns at once while FCalling is set. It blackens the
  // back surface, so nothing that OnInitialize drew there remains, and then sends the first
  // dxntRestore.
  Restore();
}

void TDXDraw::Finalize() {
  if (!FInitialized) return;
  {
    TFlagGuard calling(FCalling);
    // Listeners are told while the surfaces and the DirectDraw object still exist, so that they
    // can give up their own first.
    Notify(dxntFinalize);
    FInitialized = false;
    FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
    FPrimary.reset();
    FDirectDraw.Release();
  }
  if (OnFinalize) OnFinalize(this);
}

void TDXDraw::Restore() {
  if (!FInitialized || FCalling) return;
  {
    TFlagGuard calling(FCalling);
    // If either surface cannot be restored yet, no notice goes out; CanDraw tries again at the
    // next frame.
    if (FPrimary->IsLost() && !FPrimary->Restore()) return;
    TDDSurface* back = BackDD();
    if (back == nullptr || (back->IsLost() && !back->Restore())) return;
    FSurface->Fill(0);
    // Lost surfaces lose what they showed: the next frame is whole.
    FDirty.Invalidate();
    FDirectDraw.SetPalette(*FPrimary, ColorTable.data());
    Notify(dxntRestore);
  }
  if (OnRestoreSurface) OnRestoreSurface(this);
}

bool TDXDraw::CanDraw() {
  if (!FInitialized || FCalling || !FPrimary || BackDD() == nullptr) return false;
  if (FPrimary->IsLost() || BackDD()->IsLost()) {
    Restore();
    // Restore returns no result, so the surfaces are asked again, and the frame is refused while
    // one is still lost.
    if (FPrimary->IsLost() || BackDD() == nullptr || BackDD()->IsLost()) return false;
  }
  return true;
}

bool TDXDraw::CanPresent() {
  // A hidden control has no area on the screen to present to.
  return CanDraw() && HandleAllocated() && IsWindowVisible(Handle());
}

// Presents the whole surface, whatever FDirty holds. After a failure the screen counts as
// outdated, so a later PresentFrame makes up for it.
void TDXDraw::Flip() {
  if (!FInitialized) return;
  if (CanPresent() && Present(TRect{0, 0, FSurface->Width(), FSurface->Height()})) {
    FDirty.Presented();
  } else {
    FDirty.InvalidateScreen();
  }
}

void TDXDraw::FillFrame(std::uint32_t Pixel) {
  if (FInitialized) FDirty.Clear(*FSurface, Pixel);
}

void TDXDraw::FrameDrawn(const TRect& Box) { FDirty.Drawn(Box, FSurface->Width(), FSurface->Height()); }

void TDXDraw::PresentFrame() {
  if (!FInitialized) return;
  // Asked first: a restore on the way makes the whole surface due.
  if (!CanPresent()) {
    FDirty.InvalidateScreen();
    return;
  }
  const TRect r = FDirty.PresentRect(FSurface->Width(), FSurface->Height());
  // Nothing differs from the screen: no copy, no wait.
  if (RectEmpty(r)) return;
  // The due area is settled only by a copy that succeeded; otherwise the screen is marked as
  // outdated.
  if (Present(r)) {
    FDirty.Presented();
  } else {
    FDirty.InvalidateScreen();
  }
}

// Copies Rect, given in surface coordinates, to the screen. It returns false only when the copy
// itself fails.
bool TDXDraw::Present(const TRect& Rect) {
  if (FOptions & doWaitVBlank) FDirectDraw.WaitForVerticalBlank();
  RECT client;
  GetClientRect(Handle(), &client);
  const int sw = FSurface->Width(), sh = FSurface->Height();
  const int cw = client.right, ch = client.bottom;
  // A surface smaller than the control is centred in it; a larger one is cut.
  POINT origin{0, 0};
  // A surface 640 wide in a client area 800 wide starts at (800 - 640) / 2 = 80. One that is 1000
  // wide keeps origin 0, and the clip below cuts it to 800.
  if ((FOptions & doCenter) && sw < cw) origin.x = (cw - sw) / 2;
  if ((FOptions & doCenter) && sh < ch) origin.y = (ch - sh) / 2;
  const TRect src = RectClip(Rect, std::min(sw, cw), std::min(sh, ch));
  if (RectEmpty(src)) return true;  // nothing of it lies in the control's area
  // The primary surface is the whole screen, so the target must be in screen coordinates.
  ClientToScreen(Handle(), &origin);
  RECT s{src.Left, src.Top, src.Right, src.Bottom};
  RECT dest{origin.x + src.Left, origin.y + src.Top, origin.x + src.Right, origin.y + src.Bottom};
  return FPrimary->Interface()->Blt(&dest, BackDD()->Interface(), &s, DDBLT_WAIT, nullptr) == DD_OK;
}

void TDXDraw::FormShown(bool First) {
  // Later shows do not set the control up again, and a form in the designer never does so from
  // here.
  if (First && FAutoInitialize && !(ComponentState() & csDesigning)) Initialize();
}

void TDXDraw::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Both comparisons come before the base class takes over the new bounds.
  const bool resized = AWidth != Width() || AHeight != Height();
  const bool moved = ALeft != Left() || ATop != Top();
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A control that moved or changed size shows its surface at another place
  // (centred, doCenter): the next frame presents the whole surface.
  if (resized || moved) FDirty.InvalidateScreen();
  // The back surface follows the control's size.
  if (resized && FInitialized && FAutoSize && !FCalling) {
    TFlagGuard calling(FCalling);
    MakeBackSurface();
  }
}

void TDXDraw::Paint(HDC DC) {
  // Between frames the last one is shown again, whole (an uncovered area
  // needs all of it); before the first, black.
  if (FInitialized && !FCalling) {
    Flip();
    return;
  }
  TWinControl::Paint(DC);
}

LRESULT TDXDraw::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_ERASEBKGND && FInitialized) return 1;  // frames cover the whole area
  // The surfaces belong to the window: they go with it.
  if (Msg == WM_DESTROY) Finalize();
  return TWinControl::WndProc(Msg, W, L);
}

// ---------------------------------------------------------------------------
// TDIB

namespace {
// Put together byte by byte, so the data may lie at any address: 28 00 00 00 in hexadecimal gives
// 40.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// The members are written only after every check has passed, so a failed load leaves the earlier
// picture as it was.
bool TDIB::LoadFromPackedDIB(const std::uint8_t* Data, std::size_t Size) {
  if (Data == nullptr || Size < 40) return false;
  const std::uint32_t headerSize = Le32(Data);
  if (headerSize < 40 || headerSize > Size) return false;
  const auto width = static_cast<std::int32_t>(Le32(Data + 4));
  const auto height = static_cast<std::int32_t>(Le32(Data + 8));
  const std::uint16_t bits = Le16(Data + 14);
  const std::uint32_t compression = Le32(Data + 16);
  std::uint32_t used = Le32(Data + 32);
  // A negative height marks rows stored from the top down. INT32_MIN is refused because its
  // positive counterpart does not fit into an int.
  if (width <= 0 || height == 0 || height == INT32_MIN || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // A count of zero stands for the full table, 256 entries at 8 bits.
  if (bits <= 8 && used == 0) used = 1u << bits;
  if (bits > 8) used = 0;
  if (used > 256) return false;
  const std::uint64_t absHeight = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  // Rows are padded to whole groups of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
  // = 8 groups, 32 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  const std::uint64_t paletteEnd = headerSize + static_cast<std::uint64_t>(used) * 4;
  // The sum cannot wrap: the largest width and height at 32 bits need 2^64 - 2^34 + 4 bytes, and
  // paletteEnd stays below 2^33.
  if (paletteEnd + stride * absHeight > Size) return false;
  FWidth = width;
  FHeight = height < 0 ? -height : height;
  FTopDown = height < 0;
  FBitCount = bits;
  FPalette.clear();
  // An entry is stored as blue, green, red and a fourth byte; read as one number and masked, it is
  // 0xRRGGBB.
  for (std::uint32_t i = 0; i < used; ++i) FPalette.push_back(Le32(Data + headerSize + i * 4) & 0xFFFFFFu);
  FBits.assign(Data + paletteEnd, Data + paletteEnd + stride * absHeight);
  return true;
}


// Converts the stored rows to one 0xRRGGBB value per pixel, top row first. Without a loaded bitmap
// the result is an empty graphic.
TPictureGraphic TDIB::Graphic() const {
  TPictureGraphic g;
  if (FWidth <= 0 || FHeight <= 0) return g;
  const std::size_t stride = ((static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FBitCount) + 31) / 32) * 4;
  if (FBits.size() < stride * static_cast<std::size_t>(FHeight)) return g;
  g.Width = FWidth;
  g.Height = FHeight;
  g.Pixels.resize(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) {
    // In a bottom-up bitmap of height 3, output row 0 comes from stored row 2.
    const std::uint8_t* row = FBits.data() + stride * static_cast<std::size_t>(FTopDown ? y : FHeight - 1 - y);
    std::uint32_t* out = g.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth);
    for (int x = 0; x < FWidth; ++x) {
      std::uint32_t rgb = 0;
      switch (FBitCount) {
        case 1:
        case 4:
        case 8: {
          const int perByte = 8 / FBitCount;
          const std::uint8_t byte = row[x / perByte];
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 lies in byte 2 with
          // shift 8 - 4 * 2 = 0, the low half.
          const int shift = 8 - FBitCount * (x % perByte + 1);
          const std::uint32_t index = (byte >> shift) & ((1u << FBitCount) - 1);
          // The palette may be shorter than the bit depth allows; an index past its end gives
          // black.
          rgb = index < FPalette.size() ? FPalette[index] : 0;
          break;
        }
        case 16: {  // 5-5-5
          const std::uint32_t v = row[2 * x] | (static_cast<std::uint32_t>(row[2 * x + 1]) << 8);
          const std::uint32_t r = (v >> 10) & 31, gr = (v >> 5) & 31, b = v & 31;
          // Repeating the top bits stretches 5 bits over the full range: 31 gives 248 | 7 = 255,
          // and 16 gives 128 | 4 = 132.
          rgb = ((r << 3 | r >> 2) << 16) | ((gr << 3 | gr >> 2) << 8) | (b << 3 | b >> 2);
          break;
        }
        case 24:
          rgb = row[3 * x] | (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) |
                (static_cast<std::uint32_t>(row[3 * x + 2]) << 16);
          break;
        case 32:
          rgb = (row[4 * x] | (static_cast<std::uint32_t>(row[4 * x + 1]) << 8) |
                 (static_cast<std::uint32_t>(row[4 * x + 2]) << 16));
          break;
        default: break;
      }
      out[x] = rgb;
    }
  }
  return g;
}

// ---------------------------------------------------------------------------
// TDXImageList

TDXImageList::TDXImageList(TComponent* AOwner) : TComponent(AOwner) {}

// Unregisters from the display, which would otherwise go on calling a destroyed list.
TDXImageList::~TDXImageList() { SetDXDraw(nullptr); }

void TDXImageList::SetDXDraw(TDXDraw* Value) {
  if (FDXDraw == Value) return;
  if (FDXDraw) FDXDraw->UnRegisterNotify(this);
  FDXDraw = Value;
  FItems.SetDXDraw(FDXDraw ? FDXDraw->DDraw() : nullptr);
  if (FDXDraw) FDXDraw->RegisterNotify(this);
}

void TDXImageList::DXDrawNotify(TDXDraw* Sender, TDXDrawNotifyType NotifyType) {
  switch (NotifyType) {
    case dxntInitialize:
      FItems.SetDXDraw(Sender->DDraw());
      FItems.DoInitialize();
      break;
    case dxntRestore: FItems.DoRestore(); break;
    case dxntFinalize:
      // The items finish while they still have their DirectDraw object; it is taken away
      // afterwards and handed over again at dxntInitialize.
      FItems.DoFinalize();
      FItems.SetDXDraw(nullptr);
      break;
    case dxntDestroying:
      FItems.SetDXDraw(nullptr);
      // Cleared directly, since the display is going away and needs no unregistering.
      FDXDraw = nullptr;
      break;
  }
}

void TDXImageList::SetPicture(TPictureCollectionItem& Item, const TDIB& Picture) {
  Item.Picture = Picture.Graphic();
  // Palettes are kept in the order the pictures are set, and MakeColorTable serves earlier ones
  // first.
  if (Picture.BitCount() <= 8) FPalettes.push_back(Picture.Palette());
}

TRGBQuads TDXImageList::MakeColorTable() const {
  // The system's 16 standard colours as red, green, blue.
  static const std::uint32_t kStandard[16] = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
  };
  TRGBQuads table{};
  auto put = [&table](int index, std::uint32_t rgb) {
    table[static_cast<std::size_t>(index) * 4 + 0] = static_cast<std::uint8_t>(rgb & 0xFF);
    table[static_cast<std::size_t>(index) * 4 + 1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
    table[static_cast<std::size_t>(index) * 4 + 2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
  };
  for (int i = 0; i < 8; ++i) put(i, kStandard[i]);
  // Standard colours 8 to 15 land in entries 248 to 255.
  for (int i = 8; i < 16; ++i) put(240 + i, kStandard[i]);
  int next = 8;
  for (const auto& palette : FPalettes)
    for (std::uint32_t rgb : palette) {
      // Entries 8 to 247 give room for 240 picture colours; the rest is dropped. Equal colours are
      // not merged, so a single palette of 256 loses its last 16.
      if (next >= 248) return table;
      put(next++, rgb);
    }
  return table;
}
