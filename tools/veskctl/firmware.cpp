// The firmware command: a firmware update of the printer or of its duplex
// unit, its progress shown as it goes out.
#include "maintenance.h"

#include "json.h"

#include "transport/commands.h"
#include "veskstat.h"

#include <bit>

namespace veskctl {
namespace {

using namespace maintenance;

// The mode matters only together with duplex; the parser refuses --mode without --duplex, and the
// default of 1 is sent when only --duplex is given.
struct FirmwareOptions {
  int port = 0;
  std::string file;
  bool duplex = false; // the duplex unit's firmware
  int mode = 1;        // the duplex unit's update mode
  bool json = false;
};

// Order matters: the file is read and the options are checked before the port is used, so an
// unreadable image never puts a printer into update mode. The update mode must then be accepted
// before the image goes out, and the status is asked for last.
int run_firmware(Session& session, const FirmwareOptions& o) {
  const int port = o.port;
  std::vector<unsigned char> image;
  std::string error;
  if (!read_file(o.file, kMostImage, &image, &error)) return fail(session, error);
  if (o.mode < 0 || o.mode > kMostDigits8)
    return usage_error(session, "--mode takes 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, port)) return kExitFailed;
  // The write calls take an int length, so kMostImage, which bounds the image, has to stay within
  // int's range.
  const int length = static_cast<int>(image.size());
  if (o.duplex) {
    if (!takes(port, vesk::kFwUpdDunitRewrite))
      return fail(session, not_taken(port, vesk::kFwUpdDunitRewrite, "duplex unit firmware"));
    if (SetDunitFirmwUpdateMode(port, o.mode) != 1)
      return fail(session, where(port) + ": the duplex unit's update mode was not sent");
  } else if (SetFirmwUpdateMode(port) != 1) {
    return fail(session, where(port) + ": the update mode was not sent");
  }
  int sent = 0;
  {
    // The inner block ends the meter as soon as the write returns, before any failure or result
    // text is put out.
    MeteredWrites meter(notices(session), image);
    sent = o.duplex ? SetDunitFirmwDataWrite(port, image.data(), length)
                    : SetFirmwDataWrite(port, image.data(), length);
  }
  if (sent != 1) return fail(session, where(port) + ": the firmware image was not sent");
  std::string out = std::string(o.duplex ? "duplex unit " : "") + "firmware image of " +
                    std::to_string(length) + " bytes sent to " + where(port) + "\n";
  // The JSON object and the text in out are built side by side, so a new result belongs in both.
  Json done = {{"port", port},
               {"duplex", o.duplex},
               {"file", json_text(o.file)},
               {"bytes", length},
               {"result", "sent"}};
  // What the printer says of the update now.
  if (o.duplex) {
    // The call's result is not used; copied() decides. Without a status the JSON holds null, the
    // text leaves the line out, and the command still succeeds.
    Text text;
    GetDunitUpdateStatus(port, text.bytes.data());
    done["update_status"] = text.copied() ? json_text(text.read()) : Json(nullptr);
    if (text.copied()) out += "duplex unit update status: " + text.shown() + "\n";
  } else {
    const auto word = static_cast<uint32_t>(GetStatus(port));
    std::string status = "status: " + hex32(word);
    done["status"] = hex32(word);
    // The update's steps are the member bits of the firmware-update group.
    if ((word & 0xFFFF0000u) == 0x00100000u && std::has_single_bit(word & 0xFFFFu)) {
      // For 0x00100004 the upper half matches and the lower half has one bit, number 2, so the
      // step is 3. Steps run from 1 to 16. 0x00100000 and 0x00100003 have no single lower bit and
      // show no step.
      const int step = std::countr_zero(word) + 1;
      status += " (firmware update, step " + std::to_string(step) + ")";
      done["step"] = step;
    }
    out += status + "\n";
  }
  // Success means that the image was sent; the reported status does not change the exit code.
  put_done(session.out, o.json, out, done);
  return kExitOk;
}

} // namespace

void add_firmware(CLI::App& app, Action* action) {
  auto options = std::make_shared<FirmwareOptions>();
  FirmwareOptions& o = *options;
  CLI::App* firmware = app.add_subcommand(
      "firmware", "Replace the firmware of the port's printer, or with --duplex of its duplex "
                  "unit: the update mode, then the image FILE (its progress shown as it goes "
                  "out), then the update status the printer reports.");
  firmware->add_option("FILE", o.file, "The firmware image")->required();
  port_option(firmware, &o.port);
  json_option(firmware, &o.json);
  CLI::Option* duplex = firmware->add_flag("--duplex", o.duplex, "The duplex unit's firmware");
  // The option depends on the flag because the printer's own update mode call takes no mode
  // number.
  firmware
      ->add_option("--mode", o.mode,
                   "The duplex unit's update mode, sent before the image (default 1)")
      ->type_name("M")
      ->check(number_in("a mode number", 0, kMostDigits8))
      ->needs(duplex);
  runs(firmware, action, options, run_firmware);
}

} // namespace veskctl
