// Test doubles for the host component's seam: the platform, a form that
// records what is done to it, and a timer realisation the test ticks by hand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "saverhost/Bss.h"
#include "platform/Controls.h"

// Answers the component from fields that a test sets beforehand, and keeps counts and lists of
// what was called. Steps whose order matters also go to Protokoll, which a TestForm can share, so
// that one list shows the order across both.
struct TestPlatform : TBssPlatform {
  std::wstring Kommando = L"C:\\Saver\\TessarenBss.scr";
  TPoint Cursor{10, 20};
  bool CursorLesbar = true;
  // Counts like the display counter of ShowCursor, where the cursor shows while the count is 0 or
  // more: after two hides (-2) it takes two shows to bring it back.
  int CursorZaehler = 0;
  std::wstring SysDir = L"C:\\windows\\system32";
  TBssRegistryValue Reg;  // key absent by default
  int RegLesungen = 0;
  // Compared as exact strings, so a path in other letter case or with a doubled backslash does not
  // open.
  std::set<std::wstring> Bibliotheken{L"C:\\windows\\system32\\password.cpl", L"C:\\windows\\system32\\mpr.dll"};
  std::set<std::string> Einspruenge{"VerifyScreenSavePwd", "PwdChangePasswordA"};
  // Every path tried, in order, including those that failed to open.
  std::vector<std::wstring> Geladen;
  int Offen = 0;  // libraries loaded and not yet freed
  int Antwort = 1;
  int VerifyRufe = 0;
  THandle VerifyFenster = 0;
  // Runs inside the password call, after it is counted and logged and before Antwort is read, so a
  // test can act while the question is open and still change the answer.
  std::function<void()> WaehrendVerify;
  std::vector<std::pair<std::string, THandle>> AendernRufe;
  std::map<THandle, TRect> Fenster;
  THandle Desktop = 0;  // the handle that counts as the desktop
  int Beenden = 0;  // end requests of the application
  int SofortBeenden = 0;
  std::vector<std::wstring> Meldungen;
  // Not owned; null means no shared log. The list must outlive its use here.
  std::vector<std::string>* Protokoll = nullptr;
  // The desktop's monitors (one of 1024 x 768 by default), the cover windows
  // alive now with the window each went below, and where their input goes.
  std::vector<TBssMonitor> MonitorListe{{{0, 0, 1024, 768}, true}};
  std::map<THandle, TRect> Abdeckungen;
  std::map<THandle, THandle> AbdeckungUnter;
  // Raised before use, so the first cover is 0x7001. The handles only grow, and the map sorted by
  // handle therefore lists covers in the order they were made.
  THandle NaechsteAbdeckung = 0x7000;
  bool AbdeckungScheitert = false;
  TBssCoverSink* Empfaenger = nullptr;

  void Log(const std::string& s) {
    if (Protokoll) Protokoll->push_back(s);
  }

  std::wstring CommandLine() override { return Kommando; }
  bool CursorPosition(TPoint& P) override {
    if (!CursorLesbar) return false;
    P = Cursor;
    return true;
  }
  int SetCursorVisible(bool Zeigen) override {
    CursorZaehler += Zeigen ? 1 : -1;
    Log(Zeigen ? "ShowCursor(1)" : "ShowCursor(0)");
    return CursorZaehler;
  }
  std::wstring SystemDirectoryRaw() override { return SysDir; }
  TBssRegistryValue ReadRegistry(const std::wstring& Schluessel, const std::wstring& Name) override {
    ++RegLesungen;
    // Any other key or value name fails the test at once, whatever Reg then answers.
    EXPECT_EQ(Schluessel, L"Control Panel\\Desktop");
    EXPECT_EQ(Name, L"ScreenSaveUsePassword");
    return Reg;
  }
  std::uintptr_t OpenLibrary(const std::wstring& Pfad) override {
    Geladen.push_back(Pfad);
    if (!Bibliotheken.count(Pfad)) return 0;
    ++Offen;
    // The number of tries so far makes each handle distinct and nonzero: if the first path opens,
    // the second fails and the third opens, the handles are 0x1001 and 0x1003.
    return 0x1000 + Geladen.size();
  }
  void* EntryPoint(std::uintptr_t, const char* Name) override {
    // A marker that is only not null. It must never be called; the two Call methods ignore the
    // address they get.
    return Einspruenge.count(Name) ? reinterpret_cast<void*>(0x42) : nullptr;
  }
  // Only counts, without looking at the handle: Offen back at 0 means as many closes as successful
  // opens.
  void CloseLibrary(std::uintptr_t) override { --Offen; }
  int CallVerifyScreenSavePwd(void*, THandle F) override {
    ++VerifyRufe;
    VerifyFenster = F;
    Log("Verify");
    if (WaehrendVerify) WaehrendVerify();
    return Antwort;
  }
  void CallPwdChangePassword(void*, const char* Anbieter, THandle F) override { AendernRufe.emplace_back(Anbieter, F); }
  bool WindowExists(THandle F) override { return Fenster.count(F) != 0; }
  // Desktop is 0 until a test sets it, so without the first check the null handle would count as
  // the desktop.
  bool IsDesktop(THandle F) override { return F != 0 && F == Desktop; }
  bool WindowRect(THandle F, TRect& R) override {
    auto it = Fenster.find(F);
    // R stays untouched for an unknown window, so a caller must look at the result first.
    if (it == Fenster.end()) return false;
    R = it->second;
    return true;
  }
  void TerminateApplication() override {
    // Only noted: control returns to the caller, and the code after an end request still runs in a
    // test.
    ++Beenden;
    Log("Terminate");
  }
  void TerminateBeforeShow() override {
    ++SofortBeenden;
    Log("Terminate at once");
  }
  void ShowInfo(const std::wstring& Text) override { Meldungen.push_back(Text); }
  std::vector<TBssMonitor> Monitors() override { return MonitorListe; }
  THandle MakeCover(const TRect& R, THandle Unter) override {
    if (AbdeckungScheitert) return 0;
    const THandle h = ++NaechsteAbdeckung;
    Abdeckungen[h] = R;
    AbdeckungUnter[h] = Unter;
    Log("cover+");
    return h;
  }
  void RemoveCover(THandle H) override {
    EXPECT_EQ(Abdeckungen.erase(H), 1u) << "cover removed twice or never made";
    Log("cover-");
  }
  // Nothing is sent to the sink from here; a test calls it through Empfaenger to play keys,
  // pointer moves or a display change.
  void SetCoverSink(TBssCoverSink* E) override { Empfaenger = E; }
  // The rectangles of the covers alive now, in the order they were made.
  std::vector<TRect> AbdeckungsRechtecke() const {
    std::vector<TRect> out;
    for (const auto& [h, r] : Abdeckungen) out.push_back(r);
    return out;
  }
};

// Each recorded setter changes the real form first and then notes the new value. Setter calls made
// while the base class is under construction do not reach these overrides and are not recorded.
struct TestForm : TCustomForm {
  explicit TestForm(TComponent* Owner, std::vector<std::string>* P = nullptr) : TCustomForm(Owner), Protokoll(P) {}
  std::vector<std::string>* Protokoll;
  std::vector<std::string> Aenderungen;
  THandle FensterHandle = 0x5150;

  void Add(const std::string& s) {
    Aenderungen.push_back(s);
    if (Protokoll) Protokoll->push_back(s);
  }
  void SetFormStyle(TFormStyle v) override { TCustomForm::SetFormStyle(v), Add("FormStyle=" + std::to_string(v)); }
  void SetWindowState(TWindowState v) override { TCustomForm::SetWindowState(v), Add("WindowState=" + std::to_string(v)); }
  void SetBorderStyle(TFormBorderStyle v) override { TCustomForm::SetBorderStyle(v), Add("BorderStyle=" + std::to_string(v)); }
  // Booleans and enumerators are written as numbers, so true appears as KeyPreview=1.
  void SetKeyPreview(bool v) override { TCustomForm::SetKeyPreview(v), Add("KeyPreview=" + std::to_string(v)); }
  void SetParentWindow(THandle v) override { TCustomForm::SetParentWindow(v), Add("ParentWindow=" + std::to_string(v)); }
  void SetCursor(TCursor v) override { TCustomForm::SetCursor(v), Add("Cursor=" + std::to_string(v)); }
  void SetVisible(bool v) override { TCustomForm::SetVisible(v), Add("Visible=" + std::to_string(v)); }
  void SetBounds(int l, int t, int w, int h) override {
    TCustomForm::SetBounds(l, t, w, h);
    // Left, top, width and height, not edges: a form filling the default monitor gives
    // Bounds=0,0,1024,768.
    Add("Bounds=" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," + std::to_string(h));
  }
  THandle Handle() override { return FensterHandle; }
};

// Keeps the timers the component makes; the test calls Timer() itself.
struct TestTimerDienst : TTimerService {
  // A set, because Changed can come repeatedly for one timer. Removed takes the pointer out, so
  // that a test does not tick a timer that has gone.
  std::set<TTimer*> Timer;
  void Changed(TTimer* T) override { Timer.insert(T); }
  void Removed(TTimer* T) override { Timer.erase(T); }
};
