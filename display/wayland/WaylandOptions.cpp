/*
 * Builds the table that reads the Wayland saver's arguments, with its own rows set between those
 * the hosts share. The handlers write straight into O through a captured reference, so O changes
 * only once the table is run over the arguments.
 */
#include "display/wayland/WaylandOptions.h"

#include <string>
#include <string_view>

TOptionTable WaylandOptionTable(const THostProgram& Program, TWaylandOptions& O) {
  TOptionTable table = HostOptionTable(Program,
                                       "WAYLAND_DISPLAY (and XDG_RUNTIME_DIR) name the compositor to draw on.\n"
                                       "Options may also begin with one dash (-window).\n");
  table.Flag({"--window"},
             "one ordinary window that ends on q, Escape or its close\n"
             "(the default covers every output and ends on any input)",
             [&O] { O.Window = true; });
  AddAnimationRows(table, "--", Program, O);
  table.Value({"--depth"}, "32|16",
              "bits per pixel of the buffers: XRGB8888 or, where the\n"
              "compositor offers it, RGB565 (default 32)",
              [&O](std::string_view V, std::string& Error) {
                // The value is compared as text, not as a number: 032, 24 or an empty value is
                // refused with a message, and O.Depth keeps what it held.
                if (V != "32" && V != "16") {
                  Error = "bad depth '" + std::string(V) + "': 32 or 16";
                  return false;
                }
                // Only the two accepted spellings get here, so whatever is not 32 is 16.
                O.Depth = V == "32" ? 32 : 16;
                return true;
              });
  AddStopAfterRow(table, "--", "OUTPUT", O);
  table
      .Flag({"--stop"},
            "end the saver that runs for this user on this display\n"
            "(an idle daemon's resume command) and end",
            [&O] { O.Stop = true; })
      .Version({"--version"}, Program.VersionLine)
      .Help({"--help", "-h"});
  return table;
}
