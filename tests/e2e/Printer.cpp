// The printer library of the end-to-end helper's preview picture. Under Wine
// a device context belongs to one process (a WM_PRINT from another process is
// not delivered), so the host loads this library into the preview's process
// and runs PrintWindowToFile there on a thread of its own: PrintWindow then
// reaches the preview's window as a WM_PRINT with a device context of that
// process, the one painting path that any host's PrintWindow uses on Windows.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "PrintRequest.h"

namespace {

// Whether W is shown and has no paint pending: what it shows is drawn.
bool Settled(HWND W) { return IsWindowVisible(W) && !GetUpdateRect(W, nullptr, FALSE); }

bool WriteBitmap(const wchar_t* Path, const std::uint32_t* Pixels, int W, int H) {
  const int stride = (W * 3 + 3) / 4 * 4;
  std::vector<unsigned char> rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(H), 0);
  for (int y = 0; y < H; ++y) {
    // Bottom row first; the pixels come top row first.
    unsigned char* d = rows.data() + static_cast<std::size_t>(H - 1 - y) * static_cast<std::size_t>(stride);
    const std::uint32_t* s = Pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
    for (int x = 0; x < W; ++x) {
      d[3 * x] = static_cast<unsigned char>(s[x]);
      d[3 * x + 1] = static_cast<unsigned char>(s[x] >> 8);
      d[3 * x + 2] = static_cast<unsigned char>(s[x] >> 16);
    }
  }
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = W;
  ih.biHeight = H;
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  ih.biSizeImage = static_cast<DWORD>(rows.size());
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
  FILE* f = _wfopen(Path, L"wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1 &&
            std::fwrite(rows.data(), 1, rows.size(), f) == rows.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) DeleteFileW(Path);
  return ok;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI PrintWindowToFile(void* Arg) {
  const auto* req = static_cast<const TPrintRequest*>(Arg);
  HWND w = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(req->Window));
  // Waits at most 10 s for the window's first paint to be through.
  for (int i = 0; i < 200 && IsWindow(w) && !Settled(w); ++i) Sleep(50);
  if (!IsWindow(w) || !Settled(w)) return prNoWindow;
  RECT r;
  GetClientRect(w, &r);
  const int cw = r.right, ch = r.bottom;
  if (cw <= 0 || ch <= 0) return prNoBitmap;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = cw;
  bi.bmiHeader.biHeight = -ch;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  DWORD result = prNoBitmap;
  if (bm != nullptr && bits != nullptr && dc != nullptr) {
    auto* px = static_cast<std::uint32_t*>(bits);
    // Magenta wherever the window paints nothing: a print that leaves parts
    // out shows them.
    for (std::size_t i = 0; i < static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch); ++i) px[i] = 0x00FF00FF;
    HGDIOBJ old = SelectObject(dc, bm);
    const BOOL printed = PrintWindow(w, dc, PW_CLIENTONLY);
    GdiFlush();
    SelectObject(dc, old);
    result = !printed ? prNotPrinted : WriteBitmap(req->Path, px, cw, ch) ? prDone : prNoFile;
  }
  if (dc != nullptr) DeleteDC(dc);
  if (bm != nullptr) DeleteObject(bm);
  return result;
}
