// The surface side: locks and their order, the rejections and the blend-mode
// choice of the two surface draws, and the picture item's patterns and
// surfaces over the memory provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/DXRenderDraw.h"
#include "surfaces/MemorySurface.h"
#include "surfaces/PictureCollection.h"

namespace {

// A memory surface that writes its locks and unlocks into a shared log.
class TLoggedSurface : public TMemorySurface {
 public:
  // The log is kept by reference, not copied, so the vector has to outlive the surface. Name is
  // copied into FName.
  TLoggedSurface(const char* Name, std::vector<std::string>& Log, int32_t W, int32_t H,
                 const TMemoryFormat& F)
      : TMemorySurface(W, H, F), FName(Name), FLog(Log) {}
  // When set, Lock throws before it reaches the base class, so the surface is still unlocked as
  // the exception leaves. The log line is written first, since nothing after the throw runs.
  bool ThrowOnLock = false;
  bool Lock(TSurfaceDesc& Desc) override {
    if (ThrowOnLock) {
      FLog.push_back("raise in lock " + FName);
      throw EDirectDrawSurfaceError(L"lock");
    }
    // The real lock runs first so that its result can choose the log text. A refusal, such as
    // FailLock causes, is logged as "failed lock" and handed back to the caller unchanged.
    const bool ok = TMemorySurface::Lock(Desc);
    FLog.push_back(std::string(ok ? "lock " : "failed lock ") + FName);
    return ok;
  }
  void Unlock(void* Bits) override {
    FLog.push_back(std::string("unlock ") + FName);
    TMemorySurface::Unlock(Bits);
  }

 private:
  std::string FName;
  std::vector<std::string>& FLog;
};

// A destination and a source that write to one shared log, so the order of calls across both
// surfaces can be compared as a single list.
struct Pair {
  // Declared before the surfaces that refer to it: members are destroyed in reverse order, so the
  // log is still there while Dest and Src go.
  std::vector<std::string> Log;
  TDirectDrawSurface Dest, Src;
  // Borrowed pointers to the attached surfaces, which let a test set failure flags and read
  // pixels. Dest and Src own the objects, so these are good only while those stay attached.
  TLoggedSurface* D;
  TLoggedSurface* S;
  // The destination is 16 x 16 whatever the arguments are; only the source's size can be chosen.
  // The 8 x 8 default lets a draw of the whole source fit inside the destination.
  explicit Pair(const TMemoryFormat& df = TMemoryFormat::RGB32(),
                const TMemoryFormat& sf = TMemoryFormat::RGB32(), int32_t sw = 8, int32_t sh = 8) {
    auto d = std::make_unique<TLoggedSurface>("dest", Log, 16, 16, df);
    auto s = std::make_unique<TLoggedSurface>("source", Log, sw, sh, sf);
    // Taken before the moves below, which leave d and s null.
    D = d.get();
    S = s.get();
    Dest.Attach(std::move(d));
    Src.Attach(std::move(s));
  }
};

TEST(LockRenderSurface, DescribesTheLockedMemory) {
  // Three rows of 600 pixels at 3 bytes each give 1800 bytes a row. Stored bottom-up, the next row
  // down lies at a lower address, which is why the pitch is expected as -1800.
  TMemorySurface bottomUp(600, 3, TMemoryFormat::RGB24(), {true, 0});
  TSurfaceDesc desc;
  TRenderSurface rs{};
  ASSERT_TRUE(LockRenderSurface(bottomUp, desc, rs));
  EXPECT_EQ(rs.Kind, skRGB);
  EXPECT_EQ(rs.Pitch, -1800);
  EXPECT_EQ(rs.PitchBits, 10);
  // Bits points to the picture's top row even when that row is last in memory, here 2 * 1800 =
  // 3600 bytes above the lowest row. Stepping by the negative pitch then walks down the picture.
  EXPECT_EQ(rs.Bits, bottomUp.Bits());
  EXPECT_EQ(rs.RedChannel().Mask, 0xFF0000u);
  EXPECT_EQ(rs.AlphaChannel().Mask, 0u);
  UnlockRenderSurface(bottomUp, rs);
  EXPECT_FALSE(bottomUp.Locked());

  TMemorySurface indexed(5, 5, TMemoryFormat::Indexed8());
  ASSERT_TRUE(LockRenderSurface(indexed, rs));
  EXPECT_EQ(rs.Kind, skIndexed);
  EXPECT_EQ(rs.IndexChannel().Mask, 0xFFu);
  UnlockRenderSurface(indexed, rs);

  indexed.FailLock = true;
  // A width that none of the surfaces here has, so a failed lock that wrote to its output would
  // show.
  rs.Width = 1234;
  EXPECT_FALSE(LockRenderSurface(indexed, rs));
  EXPECT_EQ(rs.Width, 1234);  // left as it was
}

// A surface whose lock reports a description that the platform got wrong.
class TMisdescribedSurface : public TMemorySurface {
 public:
  using TMemorySurface::TMemorySurface;
  // Changes the description after a real lock has succeeded. The memory is therefore truly locked,
  // and whoever rejects the description still has to unlock it. Null leaves the description alone.
  void (*Tamper)(TSurfaceDesc&) = nullptr;
  bool Lock(TSurfaceDesc& Desc) override {
    if (!TMemorySurface::Lock(Desc)) return false;
    if (Tamper) Tamper(Desc);
    return true;
  }
  // The platform unlocks what it locked, whatever it reported.
  void Unlock(void*) override { TMemorySurface::Unlock(Bits()); }
};

// RGB surfaces of fewer than 8 bits, as MakeRGBSurface builds them: a
// source is read texel by texel, a destination is never written.
TEST(LockRenderSurface, TakesRGBNarrowerThanEightBits) {
  // One bit for each channel in a 4-bit texel: 8 is red, 4 is green and 2 is blue. PaletteIndexed
  // has to be false for the description to count as RGB rather than as palette indexes.
  const auto rgb4 = [](TSurfaceDesc& d) {
    d.BitCount = 4;
    d.PaletteIndexed = false;
    d.RBitMask = 0x8;
    d.GBitMask = 0x4;
    d.BBitMask = 0x2;
  };
  // The memory is really 32-bit, 64 bytes a row, while the reported 4-bit row needs only 16 * 4 /
  // 8 = 8 bytes. Reads made by the false description thus stay inside the allocation, and the
  // unchanged pitch is still long enough.
  auto narrow = std::make_unique<TMisdescribedSurface>(16, 16, TMemoryFormat::RGB32());
  narrow->Tamper = rgb4;
  TMisdescribedSurface* np = narrow.get();
  std::fill(np->Bits(), np->Bits() + 16 * 64, uint8_t{0xAA});  // every texel 1010: red and blue
  TRenderSurface rs{};
  ASSERT_TRUE(LockRenderSurface(*np, rs));
  EXPECT_EQ(rs.Kind, skRGB);
  EXPECT_EQ(rs.BitCount, 4);
  EXPECT_EQ(rs.RedChannel().Loss, 4);
  UnlockRenderSurface(*np, rs);

  TDirectDrawSurface src, dest;
  src.Attach(std::move(narrow));
  auto d = std::make_unique<TMemorySurface>(16, 16, TMemoryFormat::RGB32());
  TMemorySurface* dp = d.get();
  dest.Attach(std::move(d));
  // Opacity 255 with transparency off, so neither the old destination pixel nor a colour key
  // affects the result checked below.
  dest.DrawBlended({0, 0, 16, 16}, {0, 0, 16, 16}, &src, false, 255);
  uint32_t px = 0;
  // The pixel at (5, 3): three rows of 64 bytes and five pixels of 4 bytes, offset 212. The
  // comparison masks out the top byte, which is no part of the colour.
  std::memcpy(&px, dp->Bits() + 3 * 64 + 5 * 4, 4);
  // Texel 1010 has red and blue set and green clear. A set one-bit channel comes out as 0x80, not
  // 0xFF, hence 0x800080.
  EXPECT_EQ(px & 0xFFFFFFu, 0x800080u);
  EXPECT_FALSE(np->Locked());

  // As destination: locked and given back, not a pixel written.
  const std::vector<uint8_t> before(np->Bits(), np->Bits() + 16 * 64);
  // The roles are swapped: the 4-bit surface is now drawn to, with the 32-bit one as its source.
  src.DrawBlended({0, 0, 16, 16}, {0, 0, 16, 16}, &dest, false, 200);
  EXPECT_EQ(std::vector<uint8_t>(np->Bits(), np->Bits() + 16 * 64), before);
  // Covers the direct lock and both draws, so a lock left open by any of the three would make the
  // counts differ.
  EXPECT_EQ(np->LockCount, np->UnlockCount);
}

// Each case spoils one field of an otherwise right description of a 16 x 16, 32-bit surface. A row
// there takes 64 bytes, so the two short pitches, 63 and -63, miss by one byte and show that the
// size of the pitch is what counts, not its sign.
TEST(LockRenderSurface, RefusesADescriptionThatCannotBeRight) {
  struct Case {
    const char* Name;
    void (*Tamper)(TSurfaceDesc&);
  } cases[] = {
      {"bit count 0", [](TSurfaceDesc& d) { d.BitCount = 0; }},
      {"bit count 12", [](TSurfaceDesc& d) { d.BitCount = 12; }},
      {"bit count 64", [](TSurfaceDesc& d) { d.BitCount = 64; }},
      {"pitch below a row", [](TSurfaceDesc& d) { d.Pitch = 4 * 16 - 1; }},
      {"negative pitch below a row", [](TSurfaceDesc& d) { d.Pitch = -(4 * 16 - 1); }},
      {"pitch 0", [](TSurfaceDesc& d) { d.Pitch = 0; }},
      {"no pixel memory", [](TSurfaceDesc& d) { d.Bits = nullptr; }},
      {"no width", [](TSurfaceDesc& d) { d.Width = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // As destination and as source of both draws: nothing drawn, nothing
    // read, every lock given back.
    for (bool asDest : {true, false}) {
      // New surfaces for each role, so the lock counts and the pixels start afresh.
      TDirectDrawSurface dest, src;
      auto d = std::make_unique<TMisdescribedSurface>(16, 16, TMemoryFormat::RGB32());
      auto s = std::make_unique<TMisdescribedSurface>(16, 16, TMemoryFormat::RGB32());
      (asDest ? d : s)->Tamper = c.Tamper;
      TMisdescribedSurface* bad = asDest ? d.get() : s.get();
      TMisdescribedSurface* dp = d.get();
      // A known nonzero pattern: if the source is the misdescribed one, a pixel read of 0 below
      // can only mean that the read was refused, since the memory itself holds 0x7F7F7F7F.
      std::fill(s->Bits(), s->Bits() + 16 * 64, uint8_t{0x7F});
      dest.Attach(std::move(d));
      src.Attach(std::move(s));
      const std::vector<uint8_t> before(dp->Bits(), dp->Bits() + 16 * 64);
      dest.DrawBlended({0, 0, 16, 16}, {0, 0, 16, 16}, &src, false, 200);
      dest.DrawBlendedRotated(8, 8, 16, 16, {0, 0, 16, 16}, &src, 0.5, 0.5, false, 17, 200);
      EXPECT_EQ(std::vector<uint8_t>(dp->Bits(), dp->Bits() + 16 * 64), before);
      EXPECT_FALSE(bad->Locked());
      EXPECT_EQ(bad->LockCount, bad->UnlockCount);
      TRenderSurface rs{};
      // On refusal the function has to undo its own lock before it returns false, because the
      // caller gets no usable surface to pass to UnlockRenderSurface.
      EXPECT_FALSE(LockRenderSurface(*bad, rs));
      EXPECT_FALSE(bad->Locked());
      // Pixel access through the same lock reads 0 and writes nothing.
      TDirectDrawSurface& wrapped = asDest ? dest : src;
      EXPECT_EQ(wrapped.GetPixel(1, 1), 0u);
    }
  }
}

TEST(SurfaceDraw, LocksDestinationThenSourceAndUnlocksInReverse) {
  // The whole log is compared, so an extra, missing or swapped call fails as well. The rotated
  // draw gets its own Pair so that its log starts empty.
  Pair p;
  p.Dest.DrawBlended({0, 0, 8, 8}, {0, 0, 8, 8}, &p.Src, true, 128);
  EXPECT_EQ(p.Log, (std::vector<std::string>{"lock dest", "lock source", "unlock source", "unlock dest"}));
  Pair q;
  q.Dest.DrawBlendedRotated(8, 8, 8, 8, {0, 0, 8, 8}, &q.Src, 0.5, 0.5, true, 10, 128);
  EXPECT_EQ(q.Log, (std::vector<std::string>{"lock dest", "lock source", "unlock source", "unlock dest"}));
}

// If the destination cannot be locked, the source is not even tried. If the source cannot be
// locked, the destination, already held by then, is given back.
TEST(SurfaceDraw, FailedLocksReturnSilently) {
  Pair p;
  p.D->FailLock = true;
  p.Dest.DrawBlended({0, 0, 8, 8}, {0, 0, 8, 8}, &p.Src, true, 128);
  EXPECT_EQ(p.Log, (std::vector<std::string>{"failed lock dest"}));
  Pair q;
  q.S->FailLock = true;
  q.Dest.DrawBlendedRotated(8, 8, 8, 8, {0, 0, 8, 8}, &q.Src, 0.5, 0.5, true, 10, 128);
  EXPECT_EQ(q.Log, (std::vector<std::string>{"lock dest", "failed lock source", "unlock dest"}));
}

TEST(SurfaceDraw, AnExceptionStillUnlocks) {
  Pair p;
  p.S->ThrowOnLock = true;
  EXPECT_THROW(p.Dest.DrawBlended({0, 0, 8, 8}, {0, 0, 8, 8}, &p.Src, true, 128), EDirectDrawSurfaceError);
  // There is no "unlock source", because that lock was never obtained. The destination's unlock
  // has to run while the exception passes through the draw.
  EXPECT_EQ(p.Log, (std::vector<std::string>{"lock dest", "raise in lock source", "unlock dest"}));
  EXPECT_FALSE(p.D->Locked());
}

TEST(SurfaceDraw, RejectionsTouchNothing) {
  // Never had a platform surface attached. Used as either side it is turned away quietly, unlike a
  // surface that had one and lost it, which raises in ALostPlatformSurfaceRaises.
  TDirectDrawSurface unmade;
  struct Case {
    const char* Name;
    bool UseUnmadeDest, UseUnmadeSource, NoSource;
    int32_t Alpha, W, H;
  };
  const Case cases[] = {
      {"alpha 0", false, false, false, 0, 8, 8},       {"alpha negative", false, false, false, -5, 8, 8},
      {"no source", false, false, true, 128, 8, 8},    {"source not made", false, true, false, 128, 8, 8},
      {"dest not made", true, false, false, 128, 8, 8}, {"width 0", false, false, false, 128, 0, 8},
      {"height 0", false, false, false, 128, 8, 0},
  };
  for (const auto& c : cases) {
    Pair p;
    TDirectDrawSurface* dest = c.UseUnmadeDest ? &unmade : &p.Dest;
    TDirectDrawSurface* src = c.NoSource ? nullptr : c.UseUnmadeSource ? &unmade : &p.Src;
    dest->DrawBlendedRotated(8, 8, c.W, c.H, {0, 0, 8, 8}, src, 0.5, 0.5, true, 0, c.Alpha);
    // The plain draw takes rectangles, fixed at 8 x 8 here, and not W and H. In the zero-size
    // cases it would be a valid draw and would fill the log, so it is left out.
    if (c.W != 0 && c.H != 0) dest->DrawBlended({0, 0, 8, 8}, {0, 0, 8, 8}, src, true, c.Alpha);
    EXPECT_TRUE(p.Log.empty()) << c.Name;
  }
}

TEST(SurfaceDraw, ALostPlatformSurfaceRaises) {
  Pair p;
  // Src was made and then loses its platform surface. That differs from one never made: the draw
  // gets past the quiet rejections and raises, and must leave the destination unlocked.
  p.Src.Detach();
  try {
    p.Dest.DrawBlended({0, 0, 8, 8}, {0, 0, 8, 8}, &p.Src, true, 128);
    FAIL() << "no exception";
  } catch (const EDirectDrawSurfaceError& e) {
    EXPECT_EQ(e.Message(), L"IDirectDrawSurface not made");
  }
  EXPECT_FALSE(p.D->Locked());
}

// The blend-mode choice and the colour key from the source's lock.
TEST(SurfaceDraw, BlendModeByAlphaAndDestinationKind) {
  struct Case {
    const char* Name;
    TMemoryFormat DestFormat;
    int32_t Alpha;
    bool Transparent;
    uint32_t Texel, Under, Expected;
  };
  // Worked values: 200 (0xC8) over 100 (0x64) at opacity 128 is about 150, and the expected 0x95,
  // 0x95, 0x96 fix the rounding of each channel. In 565 the same colours are 25, 50, 25 over 12,
  // 25, 12, which mix to 18, 37, 18, packed as 0x94B2.
  const Case cases[] = {
      {"translucent", TMemoryFormat::RGB32(), 128, true, 0xC8C8C8, 0x646464, 0x959596},
      {"opaque at 255", TMemoryFormat::RGB32(), 255, true, 0xC8C8C8, 0x646464, 0xC8C8C8},
      {"opaque above 255", TMemoryFormat::RGB32(), 1000, true, 0xC8C8C8, 0x646464, 0xC8C8C8},
      {"opaque honours key", TMemoryFormat::RGB32(), 300, true, 0x000000, 0x646464, 0x646464},
      {"key off", TMemoryFormat::RGB32(), 300, false, 0x000000, 0x646464, 0x000000},
      {"565 translucent", TMemoryFormat::RGB565(), 128, true, 0xC8C8C8, 0x646464, 0x94B2},
      // Indexed destinations copy for every opacity: the index is the red channel.
      {"indexed at 1", TMemoryFormat::Indexed8(), 1, true, 0x7B3344, 0x05, 0x7B},
      {"indexed key", TMemoryFormat::Indexed8(), 1, true, 0x000000, 0x05, 0x05},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    TDirectDrawSurface dest, src;
    auto d = std::make_unique<TMemorySurface>(4, 4, c.DestFormat);
    auto s = std::make_unique<TMemorySurface>(4, 4, TMemoryFormat::RGB32());
    TMemorySurface* dm = d.get();
    s->Fill(c.Texel);
    // Fill takes raw values. The 16-bit case has to pack its colour first, while the 32-bit
    // colours and the palette index 0x05 are raw values already.
    const uint32_t under = c.DestFormat.BitCount == 16 ? MemoryFormatPixel(c.DestFormat, c.Under) : c.Under;
    d->Fill(under);
    dest.Attach(std::move(d));
    src.Attach(std::move(s));
    // The key is black in every case, so a black texel is skipped or copied by the Transparent
    // flag alone.
    src.SetColorKey(0);
    dest.DrawBlended({0, 0, 4, 4}, {0, 0, 4, 4}, &src, c.Transparent, c.Alpha);
    EXPECT_EQ(dm->RawPixel(1, 2), c.Expected) << c.Name;
    // Puts the background back; otherwise the translucent case would mix the source a second time,
    // over about 149 instead of 100.
    dm->Fill(under);
    // At angle 0, centred on (2, 2) with its pivot in the middle, the 4 x 4 picture lands where
    // the plain draw put it, so the same expected value applies.
    dest.DrawBlendedRotated(2, 2, 4, 4, {0, 0, 4, 4}, &src, 0.5, 0.5, c.Transparent, 0, c.Alpha);
    EXPECT_EQ(dm->RawPixel(1, 2), c.Expected) << c.Name << " rotated";
  }
}

// ---------------------------------------------------------------------------
// The picture item

TPictureGraphic Logo() {
  // Black except for a block of 500 x 90 pixels from (50, 40) to (549, 129). Tests read (60, 50)
  // as a point inside the block and (0, 0) as one outside it.
  TPictureGraphic g;
  g.Width = 600;
  g.Height = 173;
  g.Pixels.assign(600 * 173, 0);
  for (int32_t y = 40; y < 130; ++y)
    for (int32_t x = 50; x < 550; ++x) g.Pixels[static_cast<size_t>(y * 600 + x)] = 0x20A0F0;
  return g;
}

// The order of the members matters: List is given Provider's address, and Logo refers to an item
// that List adds.
struct Display {
  TMemorySurfaceProvider Provider{TMemoryFormat::RGB565()};
  TPictureCollection List{&Provider};
  TPictureCollectionItem& Logo = List.Add();
  Display() {
    Logo.Name = L"logo";
    // The member Logo hides the function of the same name inside this struct, so the call needs
    // the leading "::".
    Logo.Picture = ::Logo();
  }
};

TEST(PictureItem, DefaultsAndDerivedSize) {
  TPictureCollection list;
  TPictureCollectionItem& item = list.Add();
  EXPECT_EQ(item.PatternHeight, 0);
  EXPECT_EQ(item.PatternWidth, 0);
  EXPECT_TRUE(item.Picture.Empty());
  EXPECT_EQ(item.SkipHeight, 0);
  EXPECT_EQ(item.SkipWidth, 0);
  EXPECT_FALSE(item.SystemMemory);
  EXPECT_TRUE(item.Transparent);
  EXPECT_EQ(item.TransparentColor(), 0);
  EXPECT_FALSE(item.Initialized());
  item.Picture = Logo();
  EXPECT_EQ(item.Width(), 600);
  EXPECT_EQ(item.Height(), 173);
  // A pattern size above zero is used as it is, while 0 and -1 both fall back to the picture's own
  // size. The width thus becomes 100 and the height stays 173.
  item.PatternWidth = 100;
  item.PatternHeight = -1;
  EXPECT_EQ(item.Width(), 100);
  EXPECT_EQ(item.Height(), 173);
}

TEST(PictureItem, LogoRestoreMakesOneWholePattern) {
  Display d;
  d.List.DoInitialize();
  EXPECT_TRUE(d.Logo.Initialized());
  // Initializing makes no patterns; they and their surfaces come with the restore.
  EXPECT_EQ(d.Logo.PatternCount(), 0);
  for (int round = 0; round < 2; ++round) {  // a second restore makes everything anew
    d.List.DoRestore();
    ASSERT_EQ(d.Logo.PatternCount(), 1);
    ASSERT_EQ(d.Logo.SurfaceCount(), 1);
    EXPECT_EQ(d.Logo.Pattern(0).Rect, (TRect{0, 0, 600, 173}));
    TDirectDrawSurface& s = d.Logo.Surface(0);
    EXPECT_EQ(d.Logo.Pattern(0).Surface, &s);
    EXPECT_EQ(s.Width(), 600);
    EXPECT_EQ(s.Height(), 173);
    auto* m = static_cast<TMemorySurface*>(s.IDDSurface());
    EXPECT_EQ(m->Format().BitCount, 16);
    EXPECT_EQ(m->ColorKey(), 0u);           // black
    EXPECT_EQ(m->RawPixel(0, 0), 0u);       // the probe pixel is put back
    EXPECT_EQ(m->RawPixel(60, 50), MemoryFormatPixel(m->Format(), 0x20A0F0));
    // One surface is made for each restore, so the count is 1 and then 2. Pointers and references
    // taken in one round must not be kept for the next.
    EXPECT_EQ(d.Provider.CreateCalls, round + 1);
  }
  d.List.DoFinalize();
  EXPECT_FALSE(d.Logo.Initialized());
  EXPECT_EQ(d.Logo.SurfaceCount(), 0);
}

TEST(PictureItem, SystemMemoryRetry) {
  Display d;
  d.Provider.FailVideoMemory = true;
  d.List.DoInitialize();
  d.List.DoRestore();
  ASSERT_EQ(d.Logo.SurfaceCount(), 1);
  // The first request is for ordinary memory and the second for system memory. The retry happens
  // within one restore, without the caller's help.
  EXPECT_EQ(d.Provider.SystemMemoryAsked, (std::vector<bool>{false, true}));
  EXPECT_TRUE(d.Logo.Surface(0).SystemMemory);

  Display e;
  e.Provider.FailAll = true;
  e.List.DoInitialize();
  try {
    e.List.DoRestore();
    FAIL() << "no exception";
  } catch (const EDirectDrawSurfaceError& err) {
    EXPECT_EQ(err.Message(), L"Surface cannot be made");
  }
  // The pattern is still listed after the failure but has no surface. Drawing therefore has to
  // check the surface as well as the index, and it does so before locking the destination.
  ASSERT_EQ(e.Logo.PatternCount(), 1);
  EXPECT_EQ(e.Logo.Pattern(0).Surface, nullptr);
  Pair p;
  e.Logo.DrawBlended(&p.Dest, {0, 0, 16, 16}, 0, 128);  // nothing to draw from
  EXPECT_TRUE(p.Log.empty());
}

TEST(PictureItem, InitializeNeedsAnInitializedDisplay) {
  Display d;
  d.Provider.IsInitialized = false;
  try {
    d.List.DoInitialize();
    FAIL() << "no exception";
  } catch (const EPictureCollectionError& e) {
    EXPECT_EQ(e.Message(), L"TPictureCollection cannot be initialized");
  }
  // Restoring a list that was not initialized does nothing and raises nothing, unlike initializing
  // it without a ready display.
  d.List.DoRestore();
  EXPECT_EQ(d.Logo.PatternCount(), 0);
  TPictureCollection none;
  EXPECT_THROW(none.DoInitialize(), EPictureCollectionError);
}

TEST(PictureItem, DrawsOnlyWhenReadyAndInRange) {
  Display d;
  Pair p(TMemoryFormat::RGB565());
  d.Logo.DrawBlended(&p.Dest, {0, 0, 16, 16}, 0, 128);  // not ready
  d.List.DoInitialize();
  d.List.DoRestore();
  // The only pattern has index 0, so -1 and 1 are the nearest indexes outside the range on either
  // side.
  d.Logo.DrawBlended(&p.Dest, {0, 0, 16, 16}, -1, 128);
  d.Logo.DrawBlended(&p.Dest, {0, 0, 16, 16}, 1, 128);
  d.Logo.DrawBlendedRotated(&p.Dest, 8, 8, 16, 16, 1, 0.5, 0.5, 3, 128);
  d.Logo.DrawBlended(nullptr, {0, 0, 16, 16}, 0, 128);
  EXPECT_TRUE(p.Log.empty());
  // Destination pixel (8, 8) samples the logo near x = 8 * 600 / 16 = 300 and y = 8 * 173 / 16 =
  // 86, well within the coloured block.
  d.Logo.DrawBlended(&p.Dest, {0, 0, 16, 16}, 0, 255);
  EXPECT_EQ(p.Log.size(), 2u);  // locked and unlocked; the logo's source is not logged
  // Shrunk 600 x 173 into 16 x 16: DU = 2457600, the blue block lands inside.
  EXPECT_EQ(p.D->RawPixel(8, 8), MemoryFormatPixel(TMemoryFormat::RGB565(), 0x20A0F0));
  EXPECT_EQ(p.D->RawPixel(0, 0), 0u);  // black is the key
}

TEST(PictureItem, TransparentColorSetter) {
  Display d;
  d.List.DoInitialize();
  d.List.DoRestore();
  auto* m = static_cast<TMemorySurface*>(d.Logo.Surface(0).IDDSurface());
  // Counted after the restore, so that key calls made while the surface was being set up are left
  // out of the comparison.
  const int32_t calls = m->ColorKeyCalls;
  d.Logo.SetTransparentColor(0);  // unchanged: no call on the surfaces
  EXPECT_EQ(m->ColorKeyCalls, calls);
  d.Logo.SetTransparentColor(clWhite);
  EXPECT_EQ(m->ColorKey(), 0xFFFFu);
  d.Logo.SetTransparentColor(0x0000FF);  // red, as a colour value (red lowest)
  // Full red fills the top five bits of a 565 pixel, which gives 0xF800.
  EXPECT_EQ(m->ColorKey(), 0xF800u);
  EXPECT_EQ(m->RawPixel(0, 0), 0u);
}

TEST(PictureItem, ColorMatchInEveryFormat) {
  struct Case {
    const char* Name;
    TMemoryFormat Format;
    TColor Color;
    uint32_t Expected;
  };
  // A colour value has red in its lowest byte, so 0x332211 is red 0x11, green 0x22, blue 0x33 and
  // becomes 0x112233. In 0x070307 each channel is the largest that 565 still drops to zero: 7 >> 3
  // and 3 >> 2 are both 0.
  const Case cases[] = {
      {"32 black", TMemoryFormat::RGB32(), clBlack, 0},
      {"32 blue", TMemoryFormat::RGB32(), 0xFF0000, 0x0000FF},
      {"24 colour", TMemoryFormat::RGB24(), 0x332211, 0x112233},
      {"565 near black", TMemoryFormat::RGB565(), 0x070307, 0},  // raw black too
      {"555 white", TMemoryFormat::RGB555(), clWhite, 0x7FFF},
      {"indexed white", TMemoryFormat::Indexed8(), clWhite, 0xFF},
      {"system button face", TMemoryFormat::RGB32(), clBtnFace, 0xC0C0C0},
  };
  for (const auto& c : cases) {
    TDirectDrawSurface s;
    auto m = std::make_unique<TMemorySurface>(3, 3, c.Format);
    // A marker in the pixel that the match uses as its probe; finding it again afterwards shows
    // that the pixel was put back.
    m->SetRawPixel(0, 0, 0x5A);
    TMemorySurface* raw = m.get();
    s.Attach(std::move(m));
    EXPECT_EQ(s.ColorMatch(c.Color), c.Expected) << c.Name;
    EXPECT_EQ(raw->RawPixel(0, 0), 0x5Au) << c.Name;
  }
  TDirectDrawSurface unmade;
  EXPECT_EQ(unmade.ColorMatch(clWhite), 0u);
}

TEST(PictureItem, BadInputIsSilent) {
  Display d;
  // The size still claims 600 * 173 = 103800 pixels. The restore makes the surface all the same
  // but copies nothing, rather than reading past the 100 that exist.
  d.Logo.Picture.Pixels.resize(100);  // fewer pixels than its size says
  d.List.DoInitialize();
  d.List.DoRestore();
  ASSERT_EQ(d.Logo.SurfaceCount(), 1);
  auto* m = static_cast<TMemorySurface*>(d.Logo.Surface(0).IDDSurface());
  EXPECT_EQ(m->RawPixel(60, 50), 0u);  // nothing copied
  Pair p(TMemoryFormat::RGB565());
  // Ordinary values, both sides of 0 and of 255, and the limits of int32_t, where careless
  // arithmetic would overflow. Each of the 8 angles is paired with each of the 7 opacities.
  const int32_t angles[] = {INT32_MIN, -1, 0, 37, 64, 255, 256, INT32_MAX};
  const int32_t alphas[] = {INT32_MIN, 0, 1, 127, 255, 256, INT32_MAX};
  for (int32_t angle : angles)
    for (int32_t alpha : alphas) {
      d.Logo.DrawBlendedRotated(&p.Dest, 8, 8, 16, 16, 0, 0.5, 0.5, angle, alpha);
      // The rectangle reaches past the 16 x 16 destination on every side, so this draw also has to
      // clip.
      d.Logo.DrawBlended(&p.Dest, {-5, -5, 30, 30}, 0, alpha);
    }
  EXPECT_FALSE(p.D->Locked());
  // The picture's pixels are black (nothing copied) and black is the key.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(p.D->RawPixel(x, y), 0u);
}

TEST(PictureItem, OtherPatternSizesAreCutIntoCells) {
  TMemorySurfaceProvider provider(TMemoryFormat::RGB32());
  TPictureCollection list(&provider);
  TPictureCollectionItem& item = list.Add();
  // 4 x 2 cells of 10 x 10, 2 pixels apart: 46 x 22.
  item.Picture.Width = 46;
  item.Picture.Height = 22;
  item.Picture.Pixels.resize(46 * 22);
  // Cells start 10 + 2 = 12 pixels apart, so every pixel holds its cell's number, counted from 1
  // along the rows. Pixel (21, 21), the last one of cell 5, gets 1 * 4 + 1 + 1 = 6.
  for (int32_t y = 0; y < 22; ++y)
    for (int32_t x = 0; x < 46; ++x)
      item.Picture.Pixels[static_cast<size_t>(y * 46 + x)] = static_cast<uint32_t>((y / 12) * 4 + x / 12 + 1);
  item.PatternWidth = item.PatternHeight = 10;
  item.SkipWidth = item.SkipHeight = 2;
  list.DoInitialize();
  list.DoRestore();
  ASSERT_EQ(item.PatternCount(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    const auto& p = item.Pattern(i);
    // Every rectangle starts at the origin and yet the pixels differ from cell to cell, so each
    // pattern has a surface of its own and not a part of a shared one.
    EXPECT_EQ(p.Rect, (TRect{0, 0, 10, 10}));
    ASSERT_NE(p.Surface, nullptr);
    auto* m = static_cast<TMemorySurface*>(p.Surface->IDDSurface());
    EXPECT_EQ(m->RawPixel(9, 9), static_cast<uint32_t>(i + 1)) << i;
  }
  // Gaps that eat the cell make no patterns, and never divide by zero.
  item.SkipWidth = -10;
  list.DoRestore();
  EXPECT_EQ(item.PatternCount(), 0);
}

}  // namespace
