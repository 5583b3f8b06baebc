// screen_svg: a picture of one screen of a screen log (KARTOS_SCREEN_LOG), as
// an SVG of the 80 x 25 cells with their colours.
//
//   screen_svg LOG WHICH OUT.svg
//
// WHICH picks the dump: its number, "last", or "text:TEXT" for the last dump
// on which TEXT stands. Frames (the box-drawing characters) and the block
// characters are drawn as lines and rectangles, so that they join from cell
// to cell whatever font shows the picture; every other character is text in
// its cell. Blinking cells blink. The picture depends on nothing but the
// dump, so the same log always gives the same file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;

struct Dump {
  int number = 0;
  bool cursor_visible = false;
  int cursor_row = 0;
  int cursor_col = 0;
  std::array<std::array<char32_t, kCols>, kRows> text{};
  std::array<std::array<std::uint8_t, kCols>, kRows> attributes{};
};

// The PC text palette.
constexpr std::array<const char*, 16> kPalette = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                                  "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                                  "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// Decodes one row of UTF-8 into exactly 80 characters; false otherwise.
bool decode_row(const std::string& line, std::array<char32_t, kCols>& out) {
  int col = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    char32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= line.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(line[i + static_cast<std::size_t>(k)]);
      if ((n & 0xC0) != 0x80) return false;
      c = (c << 6) | (n & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (col == kCols) return false;
    out[static_cast<std::size_t>(col++)] = c;
  }
  return col == kCols;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parse_log(std::istream& in, std::vector<Dump>& dumps) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== screen ", 0) != 0) return false;
    Dump d;
    std::istringstream head(line.substr(11));
    std::string word;
    head >> d.number >> word;
    if (word != "cursor") return false;
    head >> word;
    if (word != "hidden") {
      d.cursor_visible = true;
      if (std::sscanf(word.c_str(), "%d,%d", &d.cursor_row, &d.cursor_col) != 2) return false;
    }
    for (int row = 0; row < kRows; ++row) {
      if (!std::getline(in, line) || !decode_row(line, d.text[static_cast<std::size_t>(row)])) return false;
    }
    if (!std::getline(in, line) || line != "--- attributes") return false;
    for (int row = 0; row < kRows; ++row) {
      if (!std::getline(in, line) || line.size() != 2 * kCols) return false;
      for (int col = 0; col < kCols; ++col) {
        const int high = hex_digit(line[static_cast<std::size_t>(2 * col)]);
        const int low = hex_digit(line[static_cast<std::size_t>(2 * col + 1)]);
        if (high < 0 || low < 0) return false;
        d.attributes[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
            static_cast<std::uint8_t>(high * 16 + low);
      }
    }
    dumps.push_back(d);
  }
  return true;
}

// The arms of a box-drawing character: up, down, left, right, each 0 (none),
// 1 (single line) or 2 (double line); all 0 for any other character.
struct Arms {
  int up = 0, down = 0, left = 0, right = 0;
};
Arms arms_of(char32_t c) {
  struct Entry {
    char32_t c;
    Arms a;
  };
  static constexpr Entry kTable[] = {
      {0x2500, {0, 0, 1, 1}}, {0x2502, {1, 1, 0, 0}}, {0x250C, {0, 1, 0, 1}}, {0x2510, {0, 1, 1, 0}},
      {0x2514, {1, 0, 0, 1}}, {0x2518, {1, 0, 1, 0}}, {0x251C, {1, 1, 0, 1}}, {0x2524, {1, 1, 1, 0}},
      {0x252C, {0, 1, 1, 1}}, {0x2534, {1, 0, 1, 1}}, {0x253C, {1, 1, 1, 1}}, {0x2550, {0, 0, 2, 2}},
      {0x2551, {2, 2, 0, 0}}, {0x2552, {0, 1, 0, 2}}, {0x2553, {0, 2, 0, 1}}, {0x2554, {0, 2, 0, 2}},
      {0x2555, {0, 1, 2, 0}}, {0x2556, {0, 2, 1, 0}}, {0x2557, {0, 2, 2, 0}}, {0x2558, {1, 0, 0, 2}},
      {0x2559, {2, 0, 0, 1}}, {0x255A, {2, 0, 0, 2}}, {0x255B, {1, 0, 2, 0}}, {0x255C, {2, 0, 1, 0}},
      {0x255D, {2, 0, 2, 0}}, {0x255E, {1, 1, 0, 2}}, {0x255F, {2, 2, 0, 1}}, {0x2560, {2, 2, 0, 2}},
      {0x2561, {1, 1, 2, 0}}, {0x2562, {2, 2, 1, 0}}, {0x2563, {2, 2, 2, 0}}, {0x2564, {0, 1, 2, 2}},
      {0x2565, {0, 2, 1, 1}}, {0x2566, {0, 2, 2, 2}}, {0x2567, {1, 0, 2, 2}}, {0x2568, {2, 0, 1, 1}},
      {0x2569, {2, 0, 2, 2}}, {0x256A, {1, 1, 2, 2}}, {0x256B, {2, 2, 1, 1}}, {0x256C, {2, 2, 2, 2}},
  };
  for (const Entry& e : kTable) {
    if (e.c == c) return e.a;
  }
  return {};
}

// A block character as a rectangle of the cell (x, y, width, height in
// cell units of 2 x 2) and its opacity; false for any other character.
bool block_of(char32_t c, int& x, int& y, int& w, int& h, const char*& opacity) {
  x = 0, y = 0, w = 2, h = 2, opacity = "";
  switch (c) {
    case 0x2588: return true;                      // full block
    case 0x2580: h = 1; return true;               // upper half
    case 0x2584: y = 1, h = 1; return true;        // lower half
    case 0x258C: w = 1; return true;               // left half
    case 0x2590: x = 1, w = 1; return true;        // right half
    case 0x2591: opacity = "0.25"; return true;    // light shade
    case 0x2592: opacity = "0.5"; return true;     // medium shade
    case 0x2593: opacity = "0.75"; return true;    // dark shade
    default: return false;
  }
}

void escape_into(std::string& out, char32_t c) {
  switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    default: break;
  }
  // Characters XML 1.0 cannot carry show as blanks.
  if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) c = ' ';
  platform::append_utf8(out, c);
}

std::string svg_of(const Dump& d) {
  const int width = kCols * kCellWidth;
  const int height = kRows * kCellHeight;
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\">\n";
  out += "<style>text{font-family:'DejaVu Sans Mono','Liberation Mono',Consolas,monospace;font-size:16px;"
         "white-space:pre}.b{animation:b 1s steps(1) infinite}@keyframes b{50%{opacity:0}}</style>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  auto fg_of = [&](int row, int col) { return d.attributes[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] & 15; };
  auto bg_of = [&](int row, int col) {
    return (d.attributes[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] >> 4) & 7;
  };
  auto blinks = [&](int row, int col) {
    return (d.attributes[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] & 0x80) != 0;
  };
  auto glyph = [&](int row, int col) { return d.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]; };

  // Backgrounds: one rectangle a run of cells of one colour.
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols;) {
      const int bg = bg_of(row, col);
      int end = col + 1;
      while (end < kCols && bg_of(row, end) == bg) ++end;
      if (bg != 0) {
        out += "<rect x=\"" + std::to_string(col * kCellWidth) + "\" y=\"" + std::to_string(row * kCellHeight) +
               "\" width=\"" + std::to_string((end - col) * kCellWidth) + "\" height=\"" + std::to_string(kCellHeight) +
               "\" fill=\"" + kPalette[static_cast<std::size_t>(bg)] + "\"/>\n";
      }
      col = end;
    }
  }

  // Frames and blocks, cell by cell.
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const char32_t c = glyph(row, col);
      const std::string fg = kPalette[static_cast<std::size_t>(fg_of(row, col))];
      const std::string bg = kPalette[static_cast<std::size_t>(bg_of(row, col))];
      const std::string blink = blinks(row, col) ? " class=\"b\"" : "";
      const int x0 = col * kCellWidth, y0 = row * kCellHeight;
      int bx = 0, by = 0, bw = 0, bh = 0;
      const char* opacity = "";
      if (block_of(c, bx, by, bw, bh, opacity)) {
        out += "<rect" + blink + " x=\"" + std::to_string(x0 + bx * kCellWidth / 2) + "\" y=\"" +
               std::to_string(y0 + by * kCellHeight / 2) + "\" width=\"" + std::to_string(bw * kCellWidth / 2) +
               "\" height=\"" + std::to_string(bh * kCellHeight / 2) + "\" fill=\"" + fg + "\"" +
               (*opacity ? std::string(" fill-opacity=\"") + opacity + "\"" : "") + "/>\n";
        continue;
      }
      const Arms a = arms_of(c);
      if (a.up + a.down + a.left + a.right == 0) continue;
      // Each arm from the centre to the cell's edge. A double line is a wide
      // stroke with a stroke of the background down its middle, so that
      // corners and crossings come out as two lines.
      const int cx = x0 + kCellWidth / 2, cy = y0 + kCellHeight / 2;
      const int xr = x0 + kCellWidth, yb = y0 + kCellHeight;
      struct Arm {
        int kind, x1, y1, x2, y2;
      };
      const Arm list[] = {{a.up, cx, y0, cx, cy}, {a.down, cx, cy, cx, yb}, {a.left, x0, cy, cx, cy},
                          {a.right, cx, cy, xr, cy}};
      std::string path, gap;
      auto segment = [](std::string& p, double x1, double y1, double x2, double y2) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "M%g %gL%g %g", x1, y1, x2, y2);
        p += buffer;
      };
      std::string single;
      for (const Arm& arm : list) {
        if (arm.kind == 0) continue;
        // Arms reach a little past the centre so that they meet without a gap
        // (by half the stroke's width: 3 for the wide one, 1 for the others).
        auto reaching = [&](double reach, std::string& p) {
          double x1 = arm.x1, y1 = arm.y1, x2 = arm.x2, y2 = arm.y2;
          if (x1 == cx && y1 == cy) {
            x1 -= (x2 > x1) ? reach : 0, y1 -= (y2 > y1) ? reach : 0;
          } else {
            x2 += (x2 > x1) ? reach : 0, y2 += (y2 > y1) ? reach : 0;
          }
          segment(p, x1, y1, x2, y2);
        };
        if (arm.kind == 2) {
          reaching(3, path);
          reaching(1, gap);
        } else {
          reaching(1, single);
        }
      }
      if (!path.empty()) out += "<path" + blink + " d=\"" + path + "\" stroke=\"" + fg + "\" stroke-width=\"6\"/>\n";
      if (!gap.empty()) out += "<path" + blink + " d=\"" + gap + "\" stroke=\"" + bg + "\" stroke-width=\"2\"/>\n";
      if (!single.empty()) out += "<path" + blink + " d=\"" + single + "\" stroke=\"" + fg + "\" stroke-width=\"2\"/>\n";
    }
  }

  // Text: one element a run of cells of one colour, each character placed
  // in its own cell.
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols;) {
      auto drawn = [&](int c) {
        int bx, by, bw, bh;
        const char* opacity;
        const char32_t g = glyph(row, c);
        const Arms a = arms_of(g);
        return g != ' ' && g != 0 && g != 0xA0 && a.up + a.down + a.left + a.right == 0 &&
               !block_of(g, bx, by, bw, bh, opacity);
      };
      if (!drawn(col)) {
        ++col;
        continue;
      }
      const int fg = fg_of(row, col);
      const bool blink = blinks(row, col);
      int end = col + 1;
      while (end < kCols && drawn(end) && fg_of(row, end) == fg && blinks(row, end) == blink) ++end;
      std::string xs;
      std::string text;
      for (int c = col; c < end; ++c) {
        if (c > col) xs += ' ';
        xs += std::to_string(c * kCellWidth + 1);
        escape_into(text, glyph(row, c));
      }
      out += std::string("<text") + (blink ? " class=\"b\"" : "") + " x=\"" + xs + "\" y=\"" +
             std::to_string(row * kCellHeight + 15) + "\" fill=\"" + kPalette[static_cast<std::size_t>(fg)] + "\">" +
             text + "</text>\n";
      col = end;
    }
  }

  if (d.cursor_visible && d.cursor_row >= 1 && d.cursor_row <= kRows && d.cursor_col >= 1 && d.cursor_col <= kCols) {
    const int fg = fg_of(d.cursor_row - 1, d.cursor_col - 1);
    out += "<rect class=\"b\" x=\"" + std::to_string((d.cursor_col - 1) * kCellWidth) + "\" y=\"" +
           std::to_string(d.cursor_row * kCellHeight - 3) + "\" width=\"" + std::to_string(kCellWidth) +
           "\" height=\"2\" fill=\"" + kPalette[static_cast<std::size_t>(fg == 0 ? 7 : fg)] + "\"/>\n";
  }
  out += "</svg>\n";
  return out;
}

bool holds_text(const Dump& d, const std::string& wanted) {
  for (const auto& row : d.text) {
    std::string line;
    for (char32_t c : row) platform::append_utf8(line, c);
    if (line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "screen_svg: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: screen_svg LOG WHICH OUT.svg   (WHICH: a dump number, last, or text:TEXT)\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::vector<Dump> dumps;
  if (!parse_log(in, dumps)) return fail(std::string(argv[1]) + " is not a screen log");
  const std::string which = argv[2];
  const Dump* chosen = nullptr;
  if (which == "last") {
    if (!dumps.empty()) chosen = &dumps.back();
  } else if (which.rfind("text:", 0) == 0) {
    for (const Dump& d : dumps) {
      if (holds_text(d, which.substr(5))) chosen = &d;
    }
  } else {
    for (const Dump& d : dumps) {
      if (std::to_string(d.number) == which) chosen = &d;
    }
  }
  if (chosen == nullptr) return fail("no dump " + which + " in " + argv[1]);
  const std::string svg = svg_of(*chosen);
  const std::string temporary = std::string(argv[3]) + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << svg;
    if (!out.flush()) return fail("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), argv[3]) != 0) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}
