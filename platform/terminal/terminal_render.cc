/*
 * Turns character cells and their attribute bytes into the bytes a terminal needs, appended to the
 * caller's string. Each cell's attribute goes through StyleForAttribute to a CellStyle, and
 * AppendStyleChange writes only how that differs from the pen the terminal already has.
 * ScreenRenderer keeps a model of the terminal (pen, position, cursor, last frame), so the output
 * is right only if all of it reaches the terminal, in order. Render draws either every cell in
 * view or those that differ from the last frame, and places the cursor last.
 */
#include "platform/terminal/terminal_render.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage/cp437.h"

namespace kelvane {

namespace {

// The CGA palette, index order: black, blue, green, cyan, red, magenta,
// brown, light grey, then the bright eight.
constexpr uint32_t kCgaRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// ANSI numbers its colours red = 1, blue = 4; CGA the other way round.
constexpr int kAnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string* out) { *out += std::to_string(n); }

void AppendParam(const char* text, std::string* params) {
  if (!params->empty()) *params += ';';
  *params += text;
}

// Index 9 as a foreground becomes 38;2;85;85;255 in true colour. Otherwise the base is 30 + 60 =
// 90 and kAnsiOfCga[1] adds 4, giving 94; as a background it is 104.
void AppendColour(int colour, bool background, ColorMode mode, std::string* params) {
  if (!params->empty()) *params += ';';
  if (colour < 0) {
    *params += background ? "49" : "39";
  } else if (mode == ColorMode::kTrueColor) {
    uint32_t rgb = kCgaRgb[colour];
    *params += background ? "48;2;" : "38;2;";
    AppendNumber(static_cast<int>(rgb >> 16), params);
    *params += ';';
    AppendNumber(static_cast<int>((rgb >> 8) & 0xFF), params);
    *params += ';';
    AppendNumber(static_cast<int>(rgb & 0xFF), params);
  } else {
    int base = (background ? 40 : 30) + (colour >= 8 ? 60 : 0);
    AppendNumber(base + kAnsiOfCga[colour & 7], params);
  }
}

}  // namespace

CellStyle StyleForAttribute(uint8_t attribute, ColorMode mode, bool blink, bool* blank) {
  CellStyle style;
  *blank = false;
  bool blink_bit = (attribute & 0x80) != 0;
  if (mode != ColorMode::kMono) {
    style.fg = attribute & 0x0F;
    // For 9Fh the high nibble is 9: masked with 7 it is blue and the cell blinks; with blinking
    // off it stays 9, bright blue.
    style.bg = (attribute >> 4) & (blink ? 0x07 : 0x0F);
    style.blink = blink && blink_bit;
    return style;
  }
  // These two only select attributes: the style's own colours stay -1 in monochrome, so no colour
  // is sent.
  int fg = attribute & 0x07, bg = (attribute >> 4) & 0x07;
  if (fg == 0 && bg == 0) {
    *blank = true;
    // The style is still the default one, so a blank after a reversed cell is not drawn in
    // reverse.
    return style;
  }
  style.bold = (attribute & 0x08) != 0;
  style.blink = blink && blink_bit;
  // Only these exact pairs count: 1Fh is 7 on 1, so it is neither reversed nor underlined and
  // keeps just its bold.
  if (fg == 0 && bg == 7) {
    style.reverse = true;
  } else if (fg == 1 && bg == 0) {
    style.underline = true;
  }
  return style;
}

void AppendStyleChange(const CellStyle& from, const CellStyle& to, ColorMode mode, std::string* out) {
  std::string params;
  // Each attribute is switched off by its own code; a full reset would lose the colours too.
  if (from.bold != to.bold) AppendParam(to.bold ? "1" : "22", &params);
  if (from.underline != to.underline) AppendParam(to.underline ? "4" : "24", &params);
  if (from.blink != to.blink) AppendParam(to.blink ? "5" : "25", &params);
  if (from.reverse != to.reverse) AppendParam(to.reverse ? "7" : "27", &params);
  if (from.fg != to.fg) AppendColour(to.fg, false, mode, &params);
  if (from.bg != to.bg) AppendColour(to.bg, true, mode, &params);
  if (params.empty()) return;
  *out += vt::kCsi;
  *out += params;
  *out += 'm';
}

bool IsUnderlineCursor(const CursorState& cursor) {
  int top = cursor.top & 0x1F, bottom = cursor.bottom & 0x1F;
  // 6-7 is an underline; 4-7 is too tall, 0-1 starts too high and 7-6 is upside down, so all three
  // are blocks.
  return top >= 3 && top <= bottom && bottom - top <= 2;
}

CursorShapes CursorShapesFor(std::string_view term) {
  auto family = [&](std::string_view name) {
    // The name must end there or go on with a dash: linux-16color belongs to linux, linuxish does
    // not and ends up as kXterm. The size is tested first so that the index stays inside the text.
    return term.substr(0, name.size()) == name && (term.size() == name.size() || term[name.size()] == '-');
  };
  if (family("linux")) return CursorShapes::kLinuxConsole;
  if (term.empty() || term.substr(0, 2) == "vt" || family("ansi") || family("dumb")) return CursorShapes::kNone;
  return CursorShapes::kXterm;
}

std::string_view CursorShapeSequence(CursorShapes kind, CursorShape shape) {
  switch (kind) {
    case CursorShapes::kXterm:
      return shape == CursorShape::kDefault     ? vt::kDefaultCursorShape
             : shape == CursorShape::kUnderline ? vt::kUnderlineCursor
                                                : vt::kBlockCursor;
    case CursorShapes::kLinuxConsole:
      return shape == CursorShape::kDefault     ? vt::kLinuxDefaultCursorShape
             : shape == CursorShape::kUnderline ? vt::kLinuxUnderlineCursor
                                                : vt::kLinuxBlockCursor;
    case CursorShapes::kNone:
      break;
  }
  return {};
}

ScreenRenderer::ScreenRenderer(ColorMode mode, CursorShapes shapes, bool blink, int rows, int columns)
    : mode_(mode), shapes_(shapes), blink_(blink) {
  SetSize(rows, columns);
}

void ScreenRenderer::SetBlink(bool blink) {
  // The same attribute bytes now look different, which a comparison of cells would not notice.
  if (blink != blink_) drawn_ = false;
  blink_ = blink;
}

void ScreenRenderer::SetSize(int rows, int columns) {
  // A terminal that does not tell its size is taken as 80 x 25.
  if (rows <= 0) rows = kScreenLines;
  if (columns <= 0) columns = kScreenColumns;
  if (rows != rows_ || columns != columns_) drawn_ = false;
  rows_ = rows;
  columns_ = columns;
}

void ScreenRenderer::Invalidate() {
  drawn_ = false;
  // Not known, so the next hide or show is sent whatever went before. The pen needs no reset here,
  // as a whole redraw begins with kDefaultPen.
  cursor_shown_ = -1;
  shape_.reset();
  row_ = 0;
}

void ScreenRenderer::DrawCell(const PCSCREEN& cell, std::string* out) {
  bool blank;
  CellStyle style = StyleForAttribute(cell.ATTRIBUTE, mode_, blink_, &blank);
  AppendStyleChange(pen_, style, mode_, out);
  pen_ = style;
  *out += blank ? " " : Cp437Glyph(cell.CHARACTER);
  // In the terminal's last column the next character may wrap: the position
  // is then no longer known.
  if (++column_ > columns_) row_ = 0;
}

void ScreenRenderer::MoveTo(int row, int column, std::string* out) {
  // An unknown position has row 0, which equals no target row, so it ends in one of the absolute
  // moves below.
  if (row_ == row && column_ == column) return;
  if (row_ == row && column == 1) {
    *out += '\r';
  } else if (row_ == row && column > column_) {
    *out += vt::kCsi;
    if (column - column_ > 1) AppendNumber(column - column_, out);
    *out += 'C';
  } else if (row == 1 && column == 1) {
    *out += vt::kCursorHome;
  } else {
    *out += vt::kCsi;
    AppendNumber(row, out);
    if (column > 1) {
      *out += ';';
      AppendNumber(column, out);
    }
    *out += 'H';
  }
  row_ = row;
  column_ = column;
}

void ScreenRenderer::PlaceCursor(const CursorState& cursor, std::string* out) {
  int row = cursor.y - top_cut();
  bool in_view = cursor.visible() && cursor.y >= 1 && cursor.y <= kScreenLines && row >= 1 && cursor.x >= 1 &&
                 cursor.x <= visible_columns();
  if (!in_view) {
    if (cursor_shown_ != 0) *out += vt::kHideCursor;
    cursor_shown_ = 0;
    return;
  }
  CursorShape shape = IsUnderlineCursor(cursor) ? CursorShape::kUnderline : CursorShape::kBlock;
  // Shape and position go out before the cursor is shown, so it does not appear in its old form or
  // place. An empty shape_ differs from any shape.
  if (shape != shape_) *out += CursorShapeSequence(shapes_, shape);
  shape_ = shape;
  MoveTo(row, cursor.x, out);
  if (cursor_shown_ != 1) *out += vt::kShowCursor;
  cursor_shown_ = 1;
}

void ScreenRenderer::Render(const PCSCREEN* cells, const CursorState& cursor, std::string* out) {
  int first_line = top_cut() + 1;
  int rows = std::min(rows_, kScreenLines), columns = visible_columns();
  if (!drawn_) {
    *out += vt::kDefaultPen;
    pen_ = CellStyle{};
    if (cursor_shown_ != 0) *out += vt::kHideCursor;
    cursor_shown_ = 0;
    // On a terminal no larger than the screen every position is overwritten, so no clear is
    // needed.
    if (rows_ > kScreenLines || columns_ > kScreenColumns) *out += vt::kClearScreen;
    *out += vt::kCursorHome;
    for (int row = 1; row <= rows; ++row) {
      // Between rows only: a line end after the last one would scroll a terminal of 25 rows.
      if (row > 1) *out += "\r\n";
      row_ = row;
      column_ = 1;
      const PCSCREEN* line = cells + (first_line + row - 2) * kScreenColumns;
      for (int column = 1; column <= columns; ++column) DrawCell(line[column - 1], out);
    }
    drawn_ = true;
  } else {
    for (int row = 1; row <= rows; ++row) {
      int base = (first_line + row - 2) * kScreenColumns;
      for (int column = 1; column <= columns; ++column) {
        const PCSCREEN& cell = cells[base + column - 1];
        if (cell == shown_[base + column - 1]) continue;
        MoveTo(row, column, out);
        DrawCell(cell, out);
      }
    }
  }
  // Cells cut from view are copied as well, though never drawn. They can come into view only
  // through SetSize, which makes the next frame a whole redraw.
  std::memcpy(shown_, cells, sizeof shown_);
  PlaceCursor(cursor, out);
}

}  // namespace kelvane
