/* A host application session for the parser benchmark: an inventory browser drawn with
 * curses for whatever TERM it runs under. It draws a form, then walks a list of records with a
 * highlighted selection, scrolling the list region as the selection moves past its end,
 * updating the status fields on each step and redrawing the whole form now and then.
 * Everything is deterministic (no clock, no input), so one recording per TERM is the same
 * session in that terminal's own dialect.
 *   curses_workload [STEPS]   (default 600) */
#include <curses.h>
#include <stdlib.h>

enum { kListTop = 4, kListRows = 16, kRecords = 5000, kRedrawEvery = 97 };

static unsigned next_random(unsigned* state) {
  *state = *state * 1103515245u + 12345u;
  return (*state >> 16) & 0x7fff;
}

static void draw_record(int row, int record, int selected) {
  unsigned seed = (unsigned)record * 2654435761u;
  if (selected) attron(A_STANDOUT);
  mvprintw(row, 2, " %05d  %-18s %4u pcs  bin %c%02u  %7u.%02u ", record, record % 3 ? "bearing, sealed" : "gasket set",
           next_random(&seed) % 1000, 'A' + (int)(next_random(&seed) % 6), next_random(&seed) % 40,
           next_random(&seed) % 10000, next_random(&seed) % 100);
  if (selected) attroff(A_STANDOUT);
}

static void draw_form(int first, int selected) {
  erase();
  box(stdscr, 0, 0);
  attron(A_STANDOUT);
  mvaddstr(0, 28, " Inventory browser ");
  attroff(A_STANDOUT);
  mvaddstr(2, 2, "  Item   Description          Stock   Location   Value");
  for (int i = 0; i < kListRows; ++i) draw_record(kListTop + i, first + i, first + i == selected);
  mvaddstr(21, 2, "F1 Help  F3 Exit  F7 Prev  F8 Next  Enter Select");
}

int main(int argc, char** argv) {
  int steps = argc > 1 ? atoi(argv[1]) : 600;
  if (initscr() == NULL) return 1;
  cbreak();
  noecho();
  setscrreg(kListTop, kListTop + kListRows - 1);
  scrollok(stdscr, TRUE);
  int first = 0, selected = 0;
  draw_form(first, selected);
  refresh();
  for (int step = 1; step <= steps; ++step) {
    int previous = selected;
    selected = (selected + 1) % kRecords;
    if (step % kRedrawEvery == 0) {
      first = selected;
      draw_form(first, selected);
    } else if (selected >= first + kListRows) {
      draw_record(kListTop + previous - first, previous, 0);
      scrl(1);
      ++first;
      draw_record(kListTop + selected - first, selected, 1);
    } else {
      draw_record(kListTop + previous - first, previous, 0);
      draw_record(kListTop + selected - first, selected, 1);
    }
    mvprintw(22, 2, "Record %5d of %d", selected + 1, kRecords);
    clrtoeol();
    refresh();
  }
  endwin();
  return 0;
}
