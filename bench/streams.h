// The host-output streams of the parser benchmark, each in two dialects of the same shape:
// the Televideo group's (Wyse 50 forms, as its terminfo entry sends them) and ANSI/VT100 for
// libvterm. A stream is built once and replayed many times; `units` counts the work it holds
// (bytes, frames, curses steps), so dialects of different byte lengths compare by work done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivra::bench {

struct Stream {
  std::string bytes;
  double units = 0;  // what one pass over `bytes` does, in the stream's own unit
};

enum class Dialect { Wyse50, Televideo925Embedded, DataGeneral, Ansi, Viewpoint, Adm, Hp2392 };

// (a) Lines of text of varying length, each ended by CR LF, scrolling the screen. The same
// bytes in every dialect; units are bytes.
Stream plain_text(size_t bytes);

// (b) Full-screen redraws: on each of the 24 rows five fields, each reached by cursor address
// and every other one in standout. Units are frames. Wyse50: ESC = row column, ESC ` 6 ESC )
// ... ESC (; Televideo925Embedded: the same addresses with ESC G 4 ... ESC G 0, which take a
// cell each; DataGeneral: DLE column row (from 0), RS D ... RS E; Ansi: CSI row;column H,
// CSI 7 m ... CSI 0 m; Viewpoint: ESC Y row column, ESC 0 P ... ESC 0 @; Adm: ESC = row column,
// ESC 0 P ESC ) ... ESC (.
// Hp2392: ESC & a row y column C, ESC & d B ... ESC & d @ (enhancements of the cells).
Stream redraw(Dialect dialect, int frames);

// A recording repeated to at least `bytes`; units are passes over the recording.
Stream repeated(const std::string& recording, size_t bytes);

}  // namespace kivra::bench
