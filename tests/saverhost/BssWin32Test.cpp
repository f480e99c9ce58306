// The host seam's Win32 side and the single-instance lock, for real under
// Wine: registry values as the close query reads them, providers loaded by
// their full path only, windows and the cursor, and the named mutex.
#include <gtest/gtest.h>
#include <windows.h>

#include "saverhost/Bss.h"
#include "saverhost/BssWin32.h"
#include "tests/support/TestRegistryKey.h"

namespace {

TEST_F(TestRegistryKey, SeamReportsTheValueKinds) {
  TBssPlattform& p = BssWin32Plattform();
  struct Case {
    const wchar_t* Key;
    const wchar_t* Name;
    TBssRegWert::TArt Want;
  } cases[] = {
      {L"Software\\TessarenGibtEsNicht", L"Zahl", TBssRegWert::KeinSchluessel},
      {kKey, L"Fehlt", TBssRegWert::Fehlt},
      {kKey, L"Zahl", TBssRegWert::Ganzzahl},
      {kKey, L"Text", TBssRegWert::Text},
      {kKey, L"Binaer", TBssRegWert::Anders},
  };
  for (const auto& c : cases) EXPECT_EQ(p.RegistryLesen(c.Key, c.Name).Art, c.Want);
  EXPECT_EQ(p.RegistryLesen(kKey, L"Zahl").Zahl, 1u);
  EXPECT_EQ(p.RegistryLesen(kKey, L"Text").Zeichen, L"1");
}

TEST(Win32Seam, LibrariesOnlyByFullPath) {
  TBssPlattform& p = BssWin32Plattform();
  BssPlattformSetzen(&p);
  const std::wstring dir = SystemVerzeichnis();
  ASSERT_GT(dir.size(), 3u);
  EXPECT_EQ(dir.back(), L'\\');
  EXPECT_EQ(p.BibliothekLaden(L"kernel32.dll"), 0u);  // a bare name would search
  const std::uintptr_t lib = p.BibliothekLaden(dir + L"kernel32.dll");
  ASSERT_NE(lib, 0u);
  EXPECT_NE(p.Einsprung(lib, "GetTickCount"), nullptr);
  EXPECT_EQ(p.Einsprung(lib, "GibtEsNicht"), nullptr);
  p.BibliothekFreigeben(lib);
  EXPECT_EQ(p.BibliothekLaden(dir + L"gibt-es-nicht.cpl"), 0u);
  TRect r;
  EXPECT_FALSE(p.FensterRechteck(0, r));
  EXPECT_FALSE(p.FensterRechteck(7, r));
  EXPECT_FALSE(p.IstFenster(0));
  EXPECT_FALSE(p.IstFenster(7));
  EXPECT_TRUE(p.IstFenster(reinterpret_cast<THandle>(GetDesktopWindow())));
  TPoint c{-77, -77};
  EXPECT_TRUE(p.CursorPosition(c));
  EXPECT_NE(c.X, -77);
  BssPlattformSetzen(nullptr);
}

TEST(Win32Seam, InstanceLockExcludesASecondHolderOfTheSamePath) {
  TBssInstanzSperre erste;
  EXPECT_FALSE(erste.AndereInstanz());
  {
    TBssInstanzSperre zweite;
    EXPECT_TRUE(zweite.AndereInstanz());
  }
}

}  // namespace
