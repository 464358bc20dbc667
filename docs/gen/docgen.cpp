// Writes the reference's table pages from the library's own tables: the
// media each printer kind takes, the status words, the models and kinds, and
// the picture of SendImageData's coordinates drawn by the composer itself.
// Nothing here restates a table: every row comes from a call into the code.
//
//   vesk_docgen <output folder>
#include "api/status.h"
#include "print/media.h"
#include "print/page.h"
#include "tower/tower.h"
#include "transport/models.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using vesk::LayoutGroup;
using vesk::LayoutRow;

constexpr double kMmPerInch = 25.4;

// All values travel as double, so a pattern must use floating conversions, with %.0f for whole
// numbers; %d would be undefined behaviour. Arguments the pattern does not use are ignored, and
// text beyond 127 characters is cut.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

std::string hex32(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

// The arithmetic needs group A to have the value 1 and the others to follow without gaps: value 2
// gives 'A' + 2 - 1, which is 'B'. None is caught first, as it has no letter.
char group_letter(LayoutGroup group) {
  return group == LayoutGroup::None ? '-' : static_cast<char>('A' + static_cast<int>(group) - 1);
}

// The kinds of each layout group, from the kind table.
std::map<LayoutGroup, std::vector<const vesk::KindRow*>> kinds_by_group() {
  // The map sorts by the group's value, which sets the order of the sections on the media page,
  // while kinds within a group keep the table's order. A group enters the map only together with a
  // kind, so its vector is never empty and the caller may use front(). The pointers refer to the
  // table's own rows.
  std::map<LayoutGroup, std::vector<const vesk::KindRow*>> kinds;
  for (const vesk::KindRow& k : vesk::kKinds)
    if (k.layout_group != LayoutGroup::None) kinds[k.layout_group].push_back(&k);
  return kinds;
}

bool write_file(const std::string& path, const std::string& text) {
  // Binary mode keeps each "\n" a single byte on every platform, so the pages come out the same
  // wherever they are generated.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "vesk_docgen: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered bytes may reach the disk only here, and a full disk can show up as late
  // as this.
  return std::fclose(f) == 0 && ok;
}

// --- media --------------------------------------------------------------

// The resolution a group's base and second tables are chosen by.
int base_resolution(const vesk::KindRow& kind) {
  return kind.resolution;
}
int second_resolution(LayoutGroup group) {
  // Group A's second table is the printer's other reported resolution; the
  // others double at any setting but 300.
  return group == LayoutGroup::A ? 0 : 600;
}

// Returns three table cells, not one: the " | " between the lists are column borders of the
// caller's row, and "<br>" stacks the panels within a cell. Across is divided by dots_per_inch and
// along by lines_per_inch. A panel of 1844 x 1240 at 300 both ways gives 6.15 x 4.13 inches and
// 156.1 x 105.0 mm; the millimetres come from the unrounded inches.
std::string panel_cells(const LayoutRow& row, int lines_per_inch, int dots_per_inch) {
  std::string pixels, inches, mm;
  for (int i = 0; i < row.panels; ++i) {
    const char* sep = i ? "<br>" : "";
    pixels += sep + format("%.0f &times; %.0f", row.print_width, row.panel_lines[i]);
    const double w = static_cast<double>(row.print_width) / dots_per_inch;
    const double h = static_cast<double>(row.panel_lines[i]) / lines_per_inch;
    inches += sep + format("%.2f &times; %.2f", w, h);
    mm += sep + format("%.1f &times; %.1f", w * kMmPerInch, h * kMmPerInch);
  }
  return pixels + " | " + inches + " | " + mm;
}

std::string media_page() {
  std::string out = "# Media sizes and panels {#media}\n\n";
  out += "SetMediaSize() takes a media size number from 0 to 399; the printer's kind decides "
         "whether it has that media, and its layout: a page of one to three panels, each "
         "SendImageData() picture filling one. A number a kind's table lacks is refused "
         "(SetMediaSize() returns 0). Pixels are the print width of a line by the panel's "
         "lines; the page's lines run from the first panel (at the page's bottom in memory) "
         "on, with the gap between panels (negative: the next panel overlaps the one before "
         "by that many lines) and a trim of lines dropped from the start of every panel "
         "after the first. Sizes in inches and millimetres are at the kind's resolution "
         "(dots per inch across, lines per inch along the page), from the base table.\n\n";
  out += "At a resolution setting other than 300 (SetResolution()), groups B, C and D take "
         "their double table: every line value twice the base one, the print width the "
         "same. Group A follows the printer's reported vertical resolution: its first table "
         "at 334, its second at any other; group E has one table.\n\n";
  for (const auto& [group, kinds] : kinds_by_group()) {
    // The group's first kind stands for all of them: line width, resolution and the list of media
    // are read from it alone. The section is right for the other kinds only while they share these
    // values.
    const vesk::KindRow& first = *kinds.front();
    std::string kind_list;
    for (const vesk::KindRow* k : kinds)
      kind_list += (kind_list.empty() ? "" : ", ") + std::to_string(k->kind);
    // Adding 32 turns an ASCII capital into its small letter, so group B (66) gets the anchor
    // media_b (98).
    out += "## Group " + std::string(1, group_letter(group)) + ": kinds " + kind_list +
           " {#media_" + std::string(1, static_cast<char>(group_letter(group) + 32)) + "}\n\n";
    out += "Lines are " + std::to_string(vesk::line_width(first.kind)) +
           " pixels wide; the panel is the print width, centred on the line. Base table at " +
           std::to_string(base_resolution(first)) + " dots and lines per inch.\n\n";
    out += "| Media size | Media code | Panels | Pixels per panel | Inches | mm | Page lines | "
           "Gap, trim | Second table: pixels per panel |\n";
    out += "|---:|---:|---:|---|---|---|---:|---|---|\n";
    const int base = base_resolution(first);
    // These values only select a table and are not printed as resolutions: 0 for group A means any
    // setting but 334, and 600 for the rest means any setting but 300.
    const int second = group == LayoutGroup::A ? 0 : second_resolution(group);
    for (int size = 0; size < vesk::kMediaSizeCount; ++size) {
      const int32_t code = vesk::lookup_media_code(first.kind, size);
      // A code of zero or less means the kind has no such media, so the number gets no row.
      if (code <= 0) continue;
      const LayoutRow row = vesk::table_row(group, base, code);
      const LayoutRow doubled = vesk::table_row(group, second, code);
      std::string second_cell;
      if (group == LayoutGroup::E)
        second_cell = "(one table)";
      else
        for (int i = 0; i < doubled.panels; ++i)
          second_cell += (i ? "<br>" : "") +
                         format("%.0f &times; %.0f", doubled.print_width, doubled.panel_lines[i]);
      // The base value is passed twice to panel_cells because a kind's resolution serves both
      // across and along the page. Gap and trim only concern panels after the first, so a page of
      // one panel shows "-" instead.
      out += "| " + std::to_string(size) + " | " + std::to_string(code) + " | " +
             std::to_string(row.panels) + " | " + panel_cells(row, base, base) + " | " +
             std::to_string(row.page_lines) + " | " +
             (row.panels > 1 ? format("%.0f, %.0f", row.gap, row.trim) : std::string("-")) + " | " +
             second_cell + " |\n";
    }
    out += "\n";
  }
  return out;
}

// --- status words ---------------------------------------------------------

struct Listed {
  std::string reply;
  uint32_t word;
};

// Every reply below 10000 (and "FU" with one) that a table turns into a word.
std::vector<Listed> listed_words(uint32_t (*word_of)(const char*), uint32_t unlisted,
                                 bool with_fu) {
  // Finds the listed replies by asking word_of about each candidate instead of reading its table.
  // The value in unlisted is what word_of answers for a reply it does not know, so a listed reply
  // with that same word could not be told apart and would be left out. Rows come out in numeric
  // order, those with "FU" after all the plain ones.
  std::vector<Listed> rows;
  for (int fu = 0; fu <= (with_fu ? 1 : 0); ++fu)
    for (int n = 0; n < 10000; ++n) {
      // Numbers are written without leading zeros: the candidates are "7" and "FU7", not "0007".
      const std::string reply = (fu ? "FU" : "") + std::to_string(n);
      const uint32_t word = word_of(reply.c_str());
      if (word != unlisted) rows.push_back({reply, word});
    }
  return rows;
}

// What the library itself makes of a word (veskctl names them the same).
std::string group_meaning(uint32_t group) {
  switch (group) {
  case 0x00100000u:
    return "firmware update: the printer answers \"FU\" and a step while it updates "
           "(SetFirmwUpdateMode()); one member bit per step";
  case 0x00200000u:
    return "device error: the member is the error number minus 5000";
  case 0x00010000u:
    return "the printer's state: 0x00010001 idle, 0x00010002 busy";
  default:
    return "-";
  }
}

// The replies that fall in a group, as a list.
std::string replies_in(const std::vector<Listed>& rows, uint32_t group) {
  // Masking off the low 16 bits leaves the group, so the words 0x00010001 and 0x00010002 both
  // count towards group 0x00010000. The replies keep the order of rows.
  std::string list;
  for (const Listed& r : rows)
    if ((r.word & 0xFFFF0000u) == group) list += (list.empty() ? "" : ", ") + r.reply;
  return list;
}

std::string word_table(const std::vector<Listed>& rows, const char* reply_heading) {
  // Turns the list round, from reply to word into word to replies, so that replies sharing a word
  // share one row. The map's order puts the rows of a group together, with members ascending,
  // because the group sits in the high bits.
  std::map<uint32_t, std::vector<std::string>> by_word;
  for (const Listed& r : rows) by_word[r.word].push_back(r.reply);
  std::string out = "| Group | Word | Member | ";
  out += reply_heading;
  out += " |\n|---|---|---|---|\n";
  for (const auto& [word, replies] : by_word) {
    std::string list;
    for (const std::string& r : replies) list += (list.empty() ? "" : ", ") + r;
    char member[16];
    std::snprintf(member, sizeof member, "0x%04X", word & 0xFFFFu);
    out += "| " + hex32(word & 0xFFFF0000u) + " | " + hex32(word) + " | " + member + " | " + list +
           " |\n";
  }
  return out;
}

std::string status_page() {
  std::string out = "# Status words {#statuswords}\n\n";
  out += "GetStatus() and GetDunitStatus() turn the printer's status number into a word of one "
         "group bit (bits 16 to 22) and a member (bits 0 to 15): a single bit, or in group "
         "0x00200000 a number. Test a whole group with one mask: `(word & 0x00040000) != 0`. "
         "Bit 31 set is not a status: 0x80000000 (-2147483648) is a failed call or a number "
         "no table lists; 0x80000001 (-2147483647) is a port lost by a time-out, until "
         "GetPrinterPortNum() runs again.\n\n";
  out += "0x00010001 (status number 0) is the idle printer and 0x00010002 (1) the busy one: "
         "StopPrint() waits while the word is busy and succeeds when it ends idle.\n\n";
  // This one list feeds the group set, the replies of each group and the word table, so the three
  // cannot disagree.
  std::vector<Listed> printer = listed_words(vesk::status_word, 0x80000000u, true);
  std::set<uint32_t> groups;
  for (const Listed& r : printer) groups.insert(r.word & 0xFFFF0000u);
  out += "## Groups\n\n| Group bit | Meaning | Printer's replies in it |\n|---|---|---|\n";
  for (uint32_t g : groups)
    out += "| " + hex32(g) + " | " + group_meaning(g) + " | " + replies_in(printer, g) + " |\n";
  out += "\n## The printer's words (GetStatus())\n\n";
  out += "Any other reply gives 0x80000000.\n\n";
  out += word_table(printer, "Printer's reply");
  out += "\n## The duplex unit's words (GetDunitStatus())\n\n";
  out += "Only the unit's error numbers are listed, all in group 0x00200000; any other reply "
         "gives 0 (so 0 is the unit's state without an error).\n\n";
  // For the duplex unit the value that marks an unlisted reply is 0, not 0x80000000. Passing the
  // other marker would list nearly all ten thousand numbers with the word 0.
  out += word_table(listed_words(vesk::duplex_status_word, 0, false), "Unit's reply");
  out += "\n## The tower's words (GetMiniLabTowerStatus())\n\n";
  out += "One group bit and one detail bit; code 0 gives 0, any code not listed 0x80000000.\n\n";
  std::vector<Listed> tower = listed_words(vesk::tower_status_word, 0x80000000u, false);
  // Code 0 gives the word 0, which differs from the marker 0x80000000 and therefore passes
  // listed_words. It has neither a group nor a detail bit, so it is taken out here; the sentence
  // above the table covers it.
  std::erase_if(tower, [](const Listed& r) { return r.word == 0; });
  out += word_table(tower, "Tower's code");
  return out;
}

// --- models and kinds -------------------------------------------------------

std::string models_page() {
  std::string out = "# Models and printer kinds {#models}\n\n";
  out += "Discovery recognises a printer by its device path and the start of its firmware "
         "version, and gives it a kind: GetPrinterPortNum()'s list carries the kind of each "
         "port. The kind decides the layout group (see @ref media), the line width and the "
         "resolution a port starts with.\n\n";
  out += "| Model | Firmware begins | Kind | Tower |\n|---:|---|---:|---|\n";
  for (const vesk::ModelRow& m : vesk::kModels) {
    const char* tower = m.tower == vesk::TowerProbe::Always       ? "always"
                        : m.tower == vesk::TowerProbe::AskAddress ? "when it answers the address"
                                                                  : "-";
    // A model whose kind is 0 is still listed, with words in place of the number, whereas the kind
    // table below leaves out the row of kind 0.
    out += "| " + std::to_string(m.id) + " | `\"" + std::string(m.prefix) + "\"` | " +
           (m.kind ? std::to_string(m.kind) : std::string("none: never a port")) + " | " + tower +
           " |\n";
  }
  out += "\n";
  out += "| Kind | Layout group | Line width (pixels) | Resolution at discovery | Default media "
         "size | Cut positions (SetFullCutterSetUpEX()) | Structured error log |\n";
  out += "|---:|---|---:|---:|---:|---:|---|\n";
  for (const vesk::KindRow& k : vesk::kKinds) {
    if (k.kind == 0) continue;
    out += "| " + std::to_string(k.kind) + " | " + std::string(1, group_letter(k.layout_group)) +
           " | " + std::to_string(k.line_width) + " | " + std::to_string(k.resolution) + " | " +
           std::to_string(k.default_media) + " | " + std::to_string(k.cutters) + " | " +
           (k.error_log_format ? "format " + std::to_string(k.error_log_format) : "none") + " |\n";
  }
  // The 10 is fixed text and does not come from kKinds, so it has to be changed by hand if the set
  // of kinds without a layout group changes.
  out += "\nA kind without a layout group (10) prints nothing: SendImageData() returns 0.\n";
  return out;
}

// --- SendImageData's coordinates ---------------------------------------------

// A small panel composed by the library's own composer, drawn cell by cell.
struct Figure {
  // All sizes are in pixels and lines. The print width must not exceed the line width, since half
  // the difference becomes the panel's left margin.
  int line_width, print_width, panel_lines;
  // x and y may be negative, counted from the panel's top left corner. Width and height must stay
  // within 256, because figure_svg stores a pixel's column and row in one byte each.
  int x, y, width, height;
};

// The text goes into the SVG unescaped, so callers must not pass "<" or "&".
std::string label(int x, int y, const std::string& text) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\">" + text +
         "</text>\n";
}

std::string line(int x1, int y1, int x2, int y2) {
  return "<line x1=\"" + std::to_string(x1) + "\" y1=\"" + std::to_string(y1) + "\" x2=\"" +
         std::to_string(x2) + "\" y2=\"" + std::to_string(y2) +
         "\" stroke=\"#cc0000\" stroke-width=\"1.5\"/>\n";
}

// Composes a picture whose pixels carry their own source position, then reads the planes back to
// see where each one landed. The coloured cells thus show what compose_panel really does, while
// the dashed outline and the offsets are calculated from the figure, so a disagreement between the
// two would be visible.
std::string figure_svg(const Figure& f) {
  // The picture: each pixel's blue byte its column, green its row in memory.
  const int stride = (f.width * 3 + 3) & ~3;
  // Rows are padded to a multiple of 4 bytes: a width of 8 needs exactly 24, and a width of 7
  // needs 21 and also takes 24.
  std::vector<uint8_t> picture(static_cast<size_t>(stride) * f.height, 0);
  for (int k = 0; k < f.height; ++k)
    for (int j = 0; j < f.width; ++j) {
      uint8_t* p = &picture[static_cast<size_t>(k) * stride + j * 3];
      p[0] = static_cast<uint8_t>(j);
      p[1] = static_cast<uint8_t>(k);
      p[2] = 1; // marks a picture pixel
    }
  // Each plane holds one byte for each pixel of the full printer line, not just of the print
  // width: 22 x 12 makes 264 bytes. The three planes lie one after another in a single buffer, and
  // region points at their starts.
  const size_t plane = static_cast<size_t>(f.line_width) * f.panel_lines;
  std::vector<uint8_t> planes(plane * 3, 0);
  uint8_t* const region[3] = {planes.data(), planes.data() + plane, planes.data() + plane * 2};
  vesk::compose_panel(picture.data(), 0, region, f.width, f.height, f.print_width, f.panel_lines,
                      f.x, f.y, f.line_width, 0);

  const int cell = 16, margin = 64;
  // For a line of 22 pixels and 12 panel lines this gives 680 x 360. The extra 40 in height holds
  // the two captions, which are placed from the bottom edge.
  const int w = f.line_width * cell + 2 * margin + 200, h = f.panel_lines * cell + 2 * margin + 40;
  // Half of what the line has beyond the print width, (22 - 18) / 2 = 2 cells, lies to the left of
  // the panel. The cell colours, the panel's frame and the dashed outline all start from this
  // value.
  const int left = (f.line_width - f.print_width) / 2;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
                    "\" height=\"" + std::to_string(h) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  // Memory line L is drawn from the bottom: line 0 is the panel's bottom.
  for (int line = 0; line < f.panel_lines; ++line)
    for (int col = 0; col < f.line_width; ++col) {
      const size_t at = static_cast<size_t>(line) * f.line_width + col;
      const uint8_t p[3] = {planes[at], planes[plane + at], planes[plane * 2 + at]};
      const int px = margin + col * cell, py = margin + (f.panel_lines - 1 - line) * cell;
      std::string fill = "#dddddd"; // outside the print width
      // Within these loops this string and the loop variable line hide the helper functions of the
      // same names, so neither helper can be called here and the cell's text element is put
      // together in place.
      std::string label;
      if (col >= left && col < left + f.print_width) fill = "#ffffff";
      // The mark 1 differs both from the 0 the planes start with and from the 0xFF of white, so
      // only picture pixels pass. Their other two bytes can then be read as column and row.
      if (p[2] == 1) {
        // The multiplication comes before the integer division, so the steps between rows survive:
        // with 6 rows, row 0 gives 90, row 3 gives 90 + 360 / 5 = 162 and row 5 gives 210. A
        // picture of one row would divide by zero without the test.
        const int shade = 90 + 120 * p[1] / (f.height > 1 ? f.height - 1 : 1);
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%02x%02xff", shade / 2, shade);
        fill = colour;
        if (p[0] == 0 || p[1] == 0) label = std::to_string(p[1]);
      }
      svg += "<rect x=\"" + std::to_string(px) + "\" y=\"" + std::to_string(py) + "\" width=\"" +
             std::to_string(cell) + "\" height=\"" + std::to_string(cell) + "\" fill=\"" + fill +
             "\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
      // Only the picture's column 0 shows its text, so each visible row is numbered once, at its
      // left end. With a negative x that column is cut and no numbers appear.
      if (!label.empty() && p[0] == 0)
        svg += "<text x=\"" + std::to_string(px + 3) + "\" y=\"" + std::to_string(py + 12) + "\">" +
               label + "</text>\n";
    }
  // The panel's edges and the offsets.
  const int panel_x = margin + left * cell, panel_top = margin;
  // SVG paints in document order, so the frame has to follow the cells or their fills would cover
  // it.
  svg += "<rect x=\"" + std::to_string(panel_x) + "\" y=\"" + std::to_string(panel_top) +
         "\" width=\"" + std::to_string(f.print_width * cell) + "\" height=\"" +
         std::to_string(f.panel_lines * cell) +
         "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
  svg += "<text x=\"" + std::to_string(panel_x) + "\" y=\"" + std::to_string(16) +
         "\">panel: print width " + std::to_string(f.print_width) + " of a line of " +
         std::to_string(f.line_width) + " pixels; top edge</text>\n";
  svg += "<text x=\"" + std::to_string(panel_x) + "\" y=\"" +
         std::to_string(panel_top + f.panel_lines * cell + 16) +
         "\">bottom edge: panel line 0, first in memory</text>\n";
  // Where the whole picture would lie, cut or not, and its offsets.
  const int pic_x = panel_x + f.x * cell, pic_y = panel_top + f.y * cell;
  // The outline is not clipped to the panel. In the second figure, with x = 13 and y = -2, it
  // starts at 304, 32, which is two cells above the panel's top edge at 64.
  svg += "<rect x=\"" + std::to_string(pic_x) + "\" y=\"" + std::to_string(pic_y) + "\" width=\"" +
         std::to_string(f.width * cell) + "\" height=\"" + std::to_string(f.height * cell) +
         "\" fill=\"none\" stroke=\"#cc0000\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n";
  // The x offset is drawn 10 units below the outline and the y offset 8 units to its left. Each
  // line runs from the panel's edge to the picture's edge, so a negative offset simply runs the
  // other way, and its label sits near the middle.
  const int arrow_y = pic_y + f.height * cell + 10, arrow_x = pic_x - 8;
  svg += line(panel_x, arrow_y, pic_x, arrow_y) +
         label((panel_x + pic_x) / 2 - 12, arrow_y + 14, "x = " + std::to_string(f.x));
  svg += line(arrow_x, panel_top, arrow_x, pic_y) +
         label(arrow_x - 50, (panel_top + pic_y) / 2 + 4, "y = " + std::to_string(f.y));
  svg += label(margin, h - 26,
               "picture " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                   " at x = " + std::to_string(f.x) + ", y = " + std::to_string(f.y) +
                   " (dashed: the whole picture; what lies off the panel is cut)");
  svg +=
      label(margin, h - 10,
            "numbers: picture rows in memory, 0 its bottom row; grey: the line outside the panel");
  svg += "</svg>\n";
  return svg;
}

std::string coordinates_page(const std::vector<Figure>& figures) {
  std::string out = "# Where SendImageData puts a picture {#coordinates}\n\n";
  out += "Each SendImageData() call fills one panel (the next of the page). Within the panel:\n\n"
         "- **x** is the picture's left edge in pixels from the panel's left edge. The panel is "
         "the media's print width, centred on the printer's line: its column 0 is line pixel "
         "(line width - print width) / 2.\n"
         "- **y** is the number of lines from the panel's *top* edge down to the picture's "
         "top row.\n"
         "- The picture is bottom-up: its first row in memory is its bottom row. Row k in "
         "memory lands on panel line (panel lines - y - height + k), counting panel line 0 "
         "at the panel's bottom; pixel j of a row lands on column x + j.\n"
         "- Off the panel is cut: rows that land below line 0 or at or above the panel's "
         "lines, and pixels left of column 0 or at or right of the print width, are not "
         "drawn. Negative x cuts the picture's left columns, negative y its top rows (the "
         "last rows in memory); a picture larger than the panel is cut on the right and at "
         "the bottom.\n"
         "- Every pixel of the panel the picture does not cover is white (0xFF bytes); the "
         "picture's bytes are copied as they are, blue, green, red.\n\n"
         "So a picture of the panel's size at x = y = 0 fills it exactly. The panel's size "
         "for each media is in @ref media. The pictures below are panels the library's own "
         "composer filled, one cell a pixel.\n\n";
  // The links count from 1, so the first figure is coordinates1.svg. The loop in main builds the
  // same names, and the two must change together.
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    out += "![picture " + std::to_string(f.width) + " x " + std::to_string(f.height) +
           " at x = " + std::to_string(f.x) + ", y = " + std::to_string(f.y) + "](coordinates" +
           std::to_string(i + 1) + ".svg)\n\n";
  }
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk_docgen <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // One list serves both the page and the drawings, which keeps captions and files in step. In the
  // second figure columns 13 to 20 meet a print width of 18, so the last three are cut, and y = -2
  // cuts the top two rows, 4 and 5 in memory.
  const std::vector<Figure> figures = {
      {22, 18, 12, 3, 2, 8, 6},   // inside the panel
      {22, 18, 12, 13, -2, 8, 6}, // cut on the right and at the top
  };
  // The first failure ends the chain: later pages are neither built nor written, and those already
  // written stay. The folder must exist beforehand, since fopen creates files but no folders.
  bool ok = write_file(dir + "/media.md", media_page()) &&
            write_file(dir + "/statuswords.md", status_page()) &&
            write_file(dir + "/models.md", models_page()) &&
            write_file(dir + "/coordinates.md", coordinates_page(figures));
  for (size_t i = 0; ok && i < figures.size(); ++i)
    ok = write_file(dir + "/coordinates" + std::to_string(i + 1) + ".svg", figure_svg(figures[i]));
  // A failed write returns 1 and a wrong argument count returns 2, so a build step can tell them
  // apart.
  return ok ? 0 : 1;
}
