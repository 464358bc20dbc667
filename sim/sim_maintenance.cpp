// The printer's side of firmware updates, colour and gamma tables and print
// modes: what it keeps of the frames, and the answers its queries give.
#include "sim.h"

#include <cstdio>
#include <functional>
#include <map>

namespace vesk::sim {

namespace {

// Keyed by printer index. The handlers reach it through operator[], so a printer without an entry
// gets a default record on its first frame instead of a failure.
std::map<int, Maintenance> state;

using Query = std::function<Answer(Maintenance&, const Frame&)>;
using Take = std::function<void(Maintenance&, Printer&, const Frame&)>;

// A query the state answers, unless the test put a reply of its own.
void on_query(Printer& p, const std::string& key, Query answer) {
  // Own replies are looked up on each frame, not at registration, so a reply a test adds or
  // removes later takes effect at once. While one is there, the answer function isn't called.
  p.handlers[key] = [key, answer](const Frame& f) {
    const Printer& asked = printer(f.printer);
    auto own = asked.replies.find(key);
    if (own != asked.replies.end()) return own->second;
    return answer(state[f.printer], f);
  };
}

// A send that changes the state; sends are never answered.
void on_send(Printer& p, const std::string& key, Take take) {
  // The printer is passed along with its state because some sends also change what a later query
  // is told, as the firmware frames do with PSTATUS.
  p.handlers[key] = [take](const Frame& f) {
    take(state[f.printer], printer(f.printer), f);
    return Answer{};
  };
}

std::string text_of(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The payload as a number of exactly `digits` decimal digits; -1 otherwise.
long payload_digits(const Frame& f, size_t digits) {
  // The length check also bounds the number: the longest field asked for here is eight digits,
  // which fits a 32-bit long. With digits 4, "0012" gives 12 and "12" gives -1.
  if (f.payload.size() != digits) return -1;
  long n = 0;
  for (uint8_t c : f.payload) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A per-table query: no payload asks for the table, four digits for one of
// its sub-tables; anything else gets an empty answer.
Answer table_answer(const std::string& text, const Frame& f) {
  if (f.payload.empty()) return reply(text);
  if (payload_digits(f, 4) < 0) return reply("");
  // The payload goes back as sent, so its zeros survive: text "A1" asked with "0002" answers "A1
  // #0002".
  return reply(text + " #" + text_of(f.payload));
}

void firmware_frames(Printer& p) {
  // The PSTATUS reply set here replaces one a test put there, and stays until something else
  // overwrites it.
  on_send(p, "PFW_UPDFLASH_REWRITE", [](Maintenance& m, Printer& to, const Frame&) {
    m.update_mode = true;
    to.replies["PSTATUS"] = reply("FU1");
  });
  on_send(p, "PFW_UPDFLASH_PROGRAM", [](Maintenance& m, Printer& to, const Frame& f) {
    // An image sent before the rewrite command is dropped: not kept, not counted, and the status
    // stays as it was. Update mode stays on afterwards, so a second image replaces the first and
    // counts again.
    if (!m.update_mode) return;
    m.firmware = f.payload;
    ++m.firmware_images;
    to.replies["PSTATUS"] = reply("FU100");
  });
  on_send(p, "PFW_UPDDUNIT_REWRITE", [](Maintenance& m, Printer&, const Frame& f) {
    m.duplex_mode = text_of(f.payload);
    m.duplex_status = "WAIT";
  });
  on_send(p, "PFW_UPDDUNIT_PROGRAM", [](Maintenance& m, Printer&, const Frame& f) {
    // Unlike the main firmware, one rewrite admits one image: DONE refuses the next until another
    // rewrite sets WAIT again.
    if (m.duplex_status != "WAIT") return;
    m.duplex_firmware = f.payload;
    m.duplex_status = "DONE";
  });
  on_query(p, "PINFO  DUNIT_UPD_STS",
           [](Maintenance& m, const Frame&) { return reply(m.duplex_status); });
}

void colour_frames(Printer& p) {
  // Both forms fill the same table, and colour_form tells which wrote it last. The lambda may keep
  // the bare pointer because it points to a string literal.
  for (const char* form : {"CTRLD_UPDATE_LR", "CTRLD_UPDATE"})
    on_send(p, std::string("PTBL_WT") + form, [form](Maintenance& m, Printer&, const Frame& f) {
      m.colour_table = f.payload;
      m.colour_form = form;
    });
  on_send(p, "PTBL_WTCTRLD_UPDTMP_LR",
          [](Maintenance& m, Printer&, const Frame& f) { m.tmp_table = f.payload; });
  on_send(p, "PTBL_WTVersion",
          [](Maintenance& m, Printer&, const Frame& f) { m.version = f.payload; });
  on_send(p, "PTBL_WTVersion_TMP",
          [](Maintenance& m, Printer&, const Frame& f) { m.tmp_version = f.payload; });
  // Gamma, the per-table versions and checksums, and the reset count are left alone.
  on_send(p, "PTBL_CL", [](Maintenance& m, Printer&, const Frame&) {
    m.colour_table.clear();
    m.colour_form.clear();
    m.version.clear();
    m.tmp_table.clear();
    m.tmp_version.clear();
    ++m.colour_clears;
  });
  // The version as it was written: zero padding and all.
  on_query(p, "PTBL_RDVersion",
           [](Maintenance& m, const Frame&) { return reply(text_of(m.version)); });
  // Computed when asked, so it follows the latest write; after a clear the empty table gives
  // "0000".
  on_query(p, "PMNT_RDCTRLD_CHKSUM",
           [](Maintenance& m, const Frame&) { return reply(table_checksum(m.colour_table)); });
  for (int table : {300, 310, 600, 610, 620}) {
    // The buffers last one turn of the loop, which is enough because on_query takes its key as a
    // std::string and the handler keeps a copy.
    char version[32], checksum[32];
    std::snprintf(version, sizeof version, "PTBL_RDLRD%03d_Version", table);
    std::snprintf(checksum, sizeof checksum, "PTBL_RDLRD%03d_Checksum", table);
    on_query(p, version, [table](Maintenance& m, const Frame& f) {
      return table_answer(m.table_versions[table], f);
    });
    on_query(p, checksum, [table](Maintenance& m, const Frame& f) {
      return table_answer(m.table_checksums[table], f);
    });
  }
  on_query(p, "PMNT_RDMEDIA_ID_SET", [](Maintenance& m, const Frame&) {
    return reply("MDID" + std::to_string(m.media_id_set));
  });
  on_send(p, "PTBL_WTCTRLD_GAMMA16",
          [](Maintenance& m, Printer&, const Frame& f) { m.gamma = f.payload; });
  // Reading gamma back yields the checksum of the bytes written, not the bytes.
  on_query(p, "PTBL_RDCTRLD_GAMMA16",
           [](Maintenance& m, const Frame&) { return reply(table_checksum(m.gamma)); });
  on_send(p, "PTBL_WTCTRLD_LRE_RESET",
          [](Maintenance& m, Printer&, const Frame&) { ++m.data_table_resets; });
}

void mode_frames(Printer& p) {
  for (const char* name : {"CUTTER", "RETENTION", "OVERCOAT", "BUFFCNTRL"})
    on_send(p, std::string("PCNTRL ") + name, [name](Maintenance& m, Printer&, const Frame& f) {
      m.modes[name] = text_of(f.payload);
    });
  on_query(p, "PINFO  MEDIA_CLASS_RFID",
           [](Maintenance& m, const Frame&) { return reply(m.rfid_class); });
  on_query(p, "PINFO  RFID_RESV_DATA", [](Maintenance& m, const Frame& f) {
    long item = payload_digits(f, 8);
    if (item < 0) return reply("");
    auto listed = m.rfid_reserve.find(static_cast<int>(item));
    // An item that isn't listed still gets an answer that shows which one was asked for:
    // "00000012" gives "RSV00000012".
    return reply(listed != m.rfid_reserve.end() ? listed->second : "RSV" + text_of(f.payload));
  });
  on_query(p, "PINFO  MQTY_DEFAULT", [](Maintenance& m, const Frame&) {
    return reply("MDEF" + std::to_string(m.initial_count));
  });
}

} // namespace

Maintenance& maintenance(int index) {
  printer(index); // checks the index
  // The reference stays good while other printers are added, but not past reset_maintenance, which
  // empties the map.
  return state[index];
}

std::string table_checksum(const std::vector<uint8_t>& bytes) {
  unsigned sum = 0;
  // The sum wraps at 16 bits, so it always prints as four hex digits: bytes FF and 02 give "0101".
  for (uint8_t b : bytes) sum = (sum + b) & 0xFFFF;
  char text[8];
  std::snprintf(text, sizeof text, "%04X", sum);
  return text;
}

namespace detail {

void add_maintenance(int index) {
  // Adding a printer again under the same index starts it from a blank record.
  state[index] = Maintenance{};
  Printer& p = printer(index);
  firmware_frames(p);
  colour_frames(p);
  mode_frames(p);
}

void reset_maintenance() {
  state.clear();
}

} // namespace detail

} // namespace vesk::sim
