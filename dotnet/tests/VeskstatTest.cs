// The binding against the simulated library, as an application uses it:
// run with VESKSTAT_SIMULATE=3,19 (port 0 a kind-3 printer, port 1 a kind-20
// one with a structured error log) and VESKSTAT_SIMULATE_OUT at a folder.
// Prints one line per failed check and "N passed, N failed"; exit 1 on any
// failure.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.IO.Compression;
using Veskstat;

static class VeskstatTest {
  static int passed, failed;

  static void Check(bool ok, string what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      Console.WriteLine("FAILED: " + what);
    }
  }

  static void Section(string name, Action body) {
    try {
      body();
    } catch (Exception e) {
      ++failed;
      Console.WriteLine("FAILED: " + name + ": " + e);
    }
  }

  // A picture of rows top-down: `top` on the first `split` rows, `bottom`
  // below them; colours as 0xRRGGBB.
  static Picture Banded(int width, int height, int split, int top, int bottom) {
    byte[] rgb = new byte[width * height * 3];
    for (int row = 0; row < height; ++row) {
      int colour = row < split ? top : bottom;
      for (int i = (row * width) * 3, end = i + width * 3; i < end; i += 3) {
        rgb[i] = (byte)(colour >> 16);
        rgb[i + 1] = (byte)(colour >> 8);
        rgb[i + 2] = (byte)colour;
      }
    }
    return Picture.FromTopDownRgb(rgb, width, height);
  }

  const int Red = 0xFF0000, Blue = 0x0000FF, Green = 0x00FF00;

  static void Main() {
    Printer[] printers = null;
    Section("find", () => {
      printers = Library.FindPrinters();
      Check(printers.Length == 2, "two printers, found " + printers.Length);
      Check(printers[0].Kind == 3 && printers[1].Kind == 20,
            "kinds 3 and 20, found " + printers[0].Kind + " and " + printers[1].Kind);
    });
    if (printers == null || printers.Length != 2) {
      Console.WriteLine(passed + " passed, " + (failed + 1) + " failed");
      Environment.Exit(1);
    }
    Printer printer = printers[0];

    Section("status and information", () => {
      PrinterStatus status = printer.Status;
      Check(status.Idle && status.Group == StatusGroup.State && status.Member == 1,
            "idle, found " + status);
      Check(printer.SerialNumber == "SIM0001", "serial number " + printer.SerialNumber);
      Check(printer.FirmwareVersion.StartsWith("LN "), "firmware " + printer.FirmwareVersion);
      Check(printer.Media.Length > 0, "a media text");
      Check(printer.MediaCounter >= 0, "a media counter");
      // No such port: the failure word, not an exception.
      PrinterStatus none = new PrinterStatus(Native.GetStatus(99));
      Check(none.Failed && !none.PortLost && none.Group == StatusGroup.None,
            "port 99's status " + none);
      PrinterStatus device = new PrinterStatus(0x002000F1);
      Check(device.DeviceError == 5241, "device error " + device.DeviceError);
    });

    Section("two panels on a page", () => {
      printer.SetMediaSize(MediaSize.TwoSize4x6On6x8);
      using (PageLayout page = printer.StartPageLayout()) {
        page.Send(Banded(1844, 1240, 400, Red, Blue), 0, 0);
        page.Send(Banded(1844, 1240, 0, Green, Green), 0, 0);
        page.Print();
        Check(!page.IsOpen, "closed once printed");
      }
      string folder = Environment.GetEnvironmentVariable("VESKSTAT_SIMULATE_OUT");
      string file =
          Path.Combine(folder, "pid" + Process.GetCurrentProcess().Id + "-SIM0001-page1.png");
      Check(File.Exists(file), "the page file " + file);
      if (!File.Exists(file)) return;
      // Both panels on the one page, each right way up: the red rows above
      // the blue ones.
      List<int> runs = ColourRuns(file);
      string seen = string.Join(",", runs.ConvertAll(c => c.ToString("X6")).ToArray());
      int red = runs.IndexOf(Red);
      Check(runs.Contains(Green) && red >= 0 && red + 1 < runs.Count && runs[red + 1] == Blue,
            "both panels, the first right way up: row colours " + seen);
    });

    Section("error path", () => {
      // A kind-3 printer keeps no structured log: -1 with "invalid parameter".
      try {
        int count = printer.ErrorLogCount;
        Check(false, "no log on a kind-3 printer, got " + count);
      } catch (VeskstatException e) {
        Check(e.Function == "GetNumOfErrorLogData" && e.Result == -1 && e.LastError == 87,
              "failure value and last error: " + e.Message);
        Check(Library.ErrorText(e.LastError).Length > 0, "a text for 87");
      }
      Check(printers[1].ErrorLogCount >= 0, "the kind-20 printer's log");
    });

    Section("pictures are bounded", () => {
      bool refused = false;
      try {
        new Picture(new byte[Picture.Stride(10) * 10 - 1], 10, 10);
      } catch (ArgumentException) {
        refused = true;
      }
      Check(refused, "a buffer one byte short is refused");
      Check(Picture.Stride(1) == 4 && Picture.Stride(4) == 12, "rows padded to 4 bytes");
    });

    Console.WriteLine(passed + " passed, " + failed + " failed");
    Environment.Exit(failed == 0 ? 0 : 1);
  }

  // The colours of the page's rows at their middle pixel, top to bottom, a
  // run of rows of one colour counted once (the grey band between pieces
  // left out).
  static List<int> ColourRuns(string path) {
    byte[] file = File.ReadAllBytes(path);
    int width = Big(file, 16);
    int height = Big(file, 20);
    if (file[24] != 8 || file[25] != 2) throw new Exception("not 8-bit RGB");
    MemoryStream data = new MemoryStream();
    for (int at = 8; at + 8 <= file.Length;) {
      int length = Big(file, at);
      string type = System.Text.Encoding.ASCII.GetString(file, at + 4, 4);
      if (type == "IDAT") data.Write(file, at + 8, length);
      at += 12 + length;
    }
    data.Position = 2; // the zlib header
    int stride = width * 3;
    byte[] previous = new byte[stride], line = new byte[stride + 1];
    List<int> runs = new List<int>();
    using (DeflateStream inflate = new DeflateStream(data, CompressionMode.Decompress)) {
      for (int row = 0; row < height; ++row) {
        for (int got = 0; got < line.Length;) {
          int n = inflate.Read(line, got, line.Length - got);
          if (n <= 0) throw new Exception("short image data");
          got += n;
        }
        byte[] current = Unfilter(line, previous);
        int x = width / 2 * 3;
        int colour = current[x] << 16 | current[x + 1] << 8 | current[x + 2];
        if (colour != 0x808080 && (runs.Count == 0 || runs[runs.Count - 1] != colour))
          runs.Add(colour);
        previous = current;
      }
    }
    return runs;
  }

  static byte[] Unfilter(byte[] line, byte[] previous) {
    byte[] row = new byte[previous.Length];
    for (int i = 0; i < row.Length; ++i) {
      int a = i >= 3 ? row[i - 3] : 0, b = previous[i], c = i >= 3 ? previous[i - 3] : 0;
      int raw = line[i + 1], value;
      switch (line[0]) {
      case 0:
        value = raw;
        break;
      case 1:
        value = raw + a;
        break;
      case 2:
        value = raw + b;
        break;
      case 3:
        value = raw + (a + b) / 2;
        break;
      default:
        int p = a + b - c, pa = Math.Abs(p - a), pb = Math.Abs(p - b), pc = Math.Abs(p - c);
        value = raw + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
        break;
      }
      row[i] = (byte)value;
    }
    return row;
  }

  static int Big(byte[] bytes, int at) {
    return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
  }
}
