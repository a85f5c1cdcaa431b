/* A small full-screen host application for the pty tests: an order-entry form drawn with
 * curses in three refreshes, as a host program would draw it for whatever TERM it is given.
 * The third frame scrolls the list, inserts and deletes lines and characters, which curses
 * turns into the terminal's own insert and delete commands where it has them.
 *
 *   curses_form [SCREEN_FILE]
 *
 * With SCREEN_FILE, curses' own idea of the final screen is written there before endwin():
 * 24 lines of 80 characters (a line-drawing cell as '#'), then 24 lines of 80 flags ('s'
 * standout, '#' line drawing, '.' plain). It reads no input; endwin() leaves the screen as
 * drawn. */
#include <curses.h>
#include <stdio.h>

static void draw_form(void) {
  box(stdscr, 0, 0);
  mvaddstr(0, 30, " Order entry ");
  mvaddstr(3, 4, "Customer:");
  attron(A_STANDOUT);
  mvaddstr(3, 14, "ACME TOOLS");
  attroff(A_STANDOUT);
  mvaddstr(5, 4, "Order no:");
  mvaddstr(5, 14, "000123");
  mvaddstr(7, 4, "Lines:");
  for (int i = 0; i < 8; ++i) mvprintw(8 + i, 6, "%2d  part %04d  qty %3d", i + 1, 4000 + i * 7, (i + 3) * 11);
}

/* The second frame changes a field, erases part of a row and writes the status line. */
static void update_fields(void) {
  mvaddstr(5, 14, "004711");
  move(9, 20);
  clrtoeol();
  mvaddstr(21, 2, "Status: saved");
}

/* The third frame edits the list: two lines scroll away, one is inserted, characters go. */
static void edit_list(void) {
  setscrreg(8, 17);
  scrollok(stdscr, TRUE);
  scrl(2);
  scrollok(stdscr, FALSE);
  setscrreg(0, LINES - 1);
  move(10, 0);
  insertln();
  mvaddstr(10, 6, "new part 9999  qty   1");
  mvdelch(12, 8);
  mvdelch(12, 8);
  mvinsch(13, 6, '*');
  mvaddstr(19, 40, "edited");
}

static void write_screen(const char* path) {
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = 0; row < 24; ++row) {
      for (int col = 0; col < 80; ++col) {
        chtype cell = mvinch(row, col);
        int graphic = (cell & A_ALTCHARSET) != 0;
        int shown = graphic ? '#' : (int)(cell & A_CHARTEXT);
        int flag = graphic ? '#' : (cell & A_STANDOUT) == A_STANDOUT ? 's' : '.';
        fputc(pass == 0 ? shown : flag, out);
      }
      fputc('\n', out);
    }
  }
  fclose(out);
}

int main(int argc, char** argv) {
  if (initscr() == NULL) return 1;
  cbreak();
  noecho();
  draw_form();
  refresh();
  update_fields();
  refresh();
  edit_list();
  refresh();
  if (argc > 1) write_screen(argv[1]);
  endwin();
  return 0;
}
