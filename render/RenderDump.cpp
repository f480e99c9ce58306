// The compiled routine as text: the lowered description op by op, and for a
// native routine its bytes and, where objdump can be found, a disassembly.
// Built with plain string appends: a string stream would bring the C++
// library's locale machinery into the shipped screensaver.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/RenderDump.h"
#include "render/RenderLevels.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// RenderDescribeRoutine indexes this with op.Kind as it stands, so the order must follow the
// numeric values of the op kinds.
const char* const OpNames[] = {"texture", "destination", "zero", "copy", "blend", "write", "step-colour", "step-texture"};

// Masks print in hex in slot order: 5-6-5 without alpha gives "rgb16[F800,7E0,1F,0]".
std::string FormatText(const TRenderFormat& f) {
  char b[96];
  std::snprintf(b, sizeof b, "%s%d[%X,%X,%X,%X]", f.Kind == skIndexed ? "idx" : "rgb", f.BitCount, f.Slots[0].Mask,
                f.Slots[1].Mask, f.Slots[2].Mask, f.Slots[3].Mask);
  return b;
}

// Passes the bytes through a temporary file to objdump and keeps its instruction lines. A failure
// on the way yields empty text, so the dump merely lacks its disassembly.
std::string Disassembly(const uint8_t* code, size_t length) {
#if defined(_WIN32)
  (void)code;
  (void)length;
  return "";
#else
  // mkstemp replaces the X's in place, so this must be a writable array; afterwards it holds the
  // name that objdump and unlink need.
  char path[] = "/tmp/tessaren-routine-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool written = write(fd, code, length) == static_cast<ssize_t>(length);
  close(fd);
  std::string out;
  if (written) {
#if defined(__x86_64__)
    // A raw binary has no header to name its instruction set, so objdump is told the one this
    // build targets.
    const char* arch = "-mi386:x86-64";
#else
    const char* arch = "-mi386";
#endif
    const std::string cmd = std::string("objdump -D -b binary ") + arch + " -M intel " + path + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char line[256];
      bool body = false;
      while (std::fgets(line, sizeof line, p)) {
        // objdump prints a preamble before the label of the single section it makes of the file;
        // the label line itself is dropped too.
        if (std::string(line).find("<.data>") != std::string::npos) body = true;
        else if (body) out += line;
      }
      pclose(p);
    }
  }
  unlink(path);
  return out;
#endif
}

}  // namespace

std::string RenderDescribeRoutine(const TDXRMachine& M) {
  const TRenderProgram& P = M.Lowered();
  std::string o;
  const TRenderRunRecord& R = M.RunRecord();
  auto num = [&o](long long v) { o += std::to_string(v); };
  auto hex = [&o](uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(v));
    o += b;
  };
  o += "routine: ";
  o += M.EntryIsNative() ? "native" : "evaluator";
  o += ", fast path ";
  o += M.RoutineShape();
  o += ", levels ";
  o += RenderLevelsText(P.Levels);
  o += ", ";
  num(static_cast<long long>(P.Size()));
  o += " signature bytes\n  destination ";
  o += FormatText(P.DestFormat);
  o += " pitch ";
  num(R.DestPitch);
  o += P.SolidFill ? ", solid fill\n" : "\n";
  for (int i = 0; i < P.OpCount; ++i) {
    const TRenderOp& op = P.Ops[i];
    // Body ops come first in the array and the numbering runs on: with BodyCount 4 and OpCount 5,
    // the ops are body 0 to 3 and step 4.
    o += i < P.BodyCount ? "  body " : "  step ";
    num(i);
    o += ": ";
    o += OpNames[op.Kind];
    o += " ch ";
    num(op.Channels.Bits);
    if (op.Kind == opBlend) {
      o += " mode ";
      num(op.Mode);
    }
    if (op.Packed) o += " packed";
    if (op.Kind == opTexture) {
      const TRenderRunTexture& t = R.Textures[op.Stage];
      o += " stage ";
      num(op.Stage);
      o += ' ';
      o += FormatText(op.Format);
      o += " pitch ";
      num(t.Pitch);
      o += op.Addressing == taWrap ? " wrap" : op.Addressing == taDirect ? " direct" : " none";
      if (op.KeyEnabled) {
        o += " key ";
        hex(t.Key);
        o += " mask ";
        hex(op.KeyMask);
        if (!op.KeyTested) o += " (never met)";
      }
      if (op.RawWrite) o += " raw";
    }
    if (op.Kind == opStepTexture) {
      const TRenderRunTexture& t = R.Textures[op.Stage];
      o += " stage ";
      num(op.Stage);
      o += op.StepsFixed ? " fixed " : " ";
      // Steps are 16.16 fixed point, shown as raw bits: one texel forward is 10000, one back is
      // ffff0000.
      hex(static_cast<uint32_t>(t.StepU));
      o += ",";
      hex(static_cast<uint32_t>(t.StepV));
    }
    o += "\n";
  }
  if (M.EntryIsNative()) {
    const uint8_t* code = static_cast<const uint8_t*>(M.Entry);
    const size_t n = M.CodeUsed();
    o += "  ";
    num(static_cast<long long>(n));
    o += " bytes:";
    for (size_t i = 0; i < n; ++i) {
      // Breaks the row before bytes 0, 32, 64 and so on; 40 bytes make one row of 32 and one of 8.
      if (i % 32 == 0) o += "\n   ";
      char b[4];
      std::snprintf(b, sizeof b, " %02X", code[i]);
      o += b;
    }
    o += '\n';
    o += Disassembly(code, n);
  }
  return o;
}

void RenderDumpRoutinesOnRequest() {
  const char* d = std::getenv("TESSAREN_RENDER_DUMP");
  // Unset, empty or starting with '0' (so "01" as well) leaves RenderRoutineWatch untouched.
  if (!d || !*d || *d == '0') return;
  RenderRoutineWatch = [](const TDXRMachine& M) { std::fprintf(stderr, "%s\n", RenderDescribeRoutine(M).c_str()); };
}
