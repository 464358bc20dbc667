// Sensor conversions of the entry text: thermistor codes to degrees,
// humidity sensor readings to relative humidity, voltage readings to volts.
#include "errorlog/decode.h"

#include <array>
#include <iterator>

namespace vesk {

namespace {

// Degrees Celsius by thermistor code, sixteen codes per line.
// clang-format off
constexpr double kThermistor[] = {
    -67.4, -67.4, -58.4, -52.8, -48.6, -45.2, -42.4, -39.9, -37.7, -35.7, -33.9, -32.2, -30.7, -29.2, -27.9, -26.6,
    -25.4, -24.2, -23.1, -22.0, -21.0, -20.0, -19.1, -18.2, -17.3, -16.4, -15.6, -14.7, -14.0, -13.2, -12.4, -11.7,
    -11.0, -10.3, -9.6, -8.9, -8.2, -7.6, -6.9, -6.3, -5.7, -5.1, -4.5, -3.9, -3.3, -2.7, -2.1, -1.6,
    -1.0, -0.5, 0.1, 0.6, 1.2, 1.7, 2.2, 2.7, 3.2, 3.7, 4.2, 4.7, 5.2, 5.7, 6.2, 6.7,
    7.2, 7.6, 8.1, 8.6, 9.0, 9.5, 10.0, 10.4, 10.9, 11.3, 11.8, 12.2, 12.7, 13.1, 13.6, 14.0,
    14.4, 14.9, 15.3, 15.8, 16.2, 16.6, 17.0, 17.5, 17.9, 18.3, 18.8, 19.2, 19.6, 20.0, 20.5, 20.9,
    21.3, 21.7, 22.1, 22.6, 23.0, 23.4, 23.8, 24.2, 24.7, 25.1, 25.5, 25.9, 26.3, 26.7, 27.2, 27.6,
    28.0, 28.4, 28.8, 29.3, 29.7, 30.1, 30.5, 31.0, 31.4, 31.8, 32.2, 32.7, 33.1, 33.5, 33.9, 34.4,
    34.8, 35.2, 35.7, 36.1, 36.6, 37.0, 37.4, 37.9, 38.3, 38.8, 39.2, 39.7, 40.1, 40.6, 41.0, 41.5,
    41.9, 42.4, 42.9, 43.3, 43.8, 44.3, 44.7, 45.2, 45.7, 46.2, 46.7, 47.2, 47.7, 48.1, 48.6, 49.1,
    49.7, 50.2, 50.7, 51.2, 51.7, 52.2, 52.8, 53.3, 53.9, 54.4, 54.9, 55.5, 56.1, 56.6, 57.2, 57.8,
    58.4, 59.0, 59.5, 60.2, 60.8, 61.4, 62.0, 62.6, 63.3, 63.9, 64.6, 65.2, 65.9, 66.6, 67.3, 68.0,
    68.7, 69.4, 70.1, 70.9, 71.6, 72.4, 73.2, 74.0, 74.8, 75.6, 76.5, 77.3, 78.2, 79.1, 80.0, 80.9,
    81.9, 82.8, 83.8, 84.8, 85.9, 86.9, 88.0, 89.1, 90.3, 91.5, 92.7, 93.9, 95.2, 96.5, 97.9, 99.3,
    100.8, 102.3, 103.9, 105.5, 107.2, 109.0, 110.9, 112.8, 114.9, 117.0, 119.3, 121.7, 124.2, 126.9, 129.8, 132.9,
    136.2, 139.8, 143.7, 148.0, 152.8, 158.1, 164.1, 170.9, 179.0, 188.6, 200.4, 215.7, 236.9, 269.9, 337.1, 337.1,
};
// clang-format on
static_assert(std::size(kThermistor) == 256);

// Band temperatures in half degrees that pick the humidity row, for codes 61
// to 237 (three, then sixteen per line); codes below give 5.0 and codes above
// 127.5.
// clang-format off
constexpr double kBandListed[] = {
    5.5, 6.0, 6.5,
    7.0, 7.5, 8.0, 8.5, 9.0, 9.5, 10.0, 10.5, 11.0, 11.5, 12.0, 12.0, 12.5, 13.0, 13.5, 14.0,
    14.5, 15.0, 15.5, 16.0, 16.0, 16.5, 17.0, 17.5, 18.0, 18.5, 19.0, 19.0, 19.5, 20.0, 20.5, 21.0,
    21.5, 21.5, 22.0, 22.5, 23.0, 23.5, 24.0, 24.0, 24.5, 25.0, 25.5, 26.0, 26.5, 26.5, 27.0, 27.5,
    28.0, 28.5, 29.0, 29.5, 29.5, 30.0, 30.5, 31.0, 31.5, 32.0, 32.0, 32.5, 33.0, 33.5, 34.0, 34.5,
    35.0, 35.0, 35.5, 36.0, 36.5, 37.0, 37.5, 38.0, 38.5, 39.0, 39.0, 39.5, 40.0, 40.5, 41.0, 41.5,
    42.0, 42.5, 43.0, 43.5, 44.0, 44.5, 44.5, 45.0, 45.5, 46.0, 46.5, 47.0, 47.5, 48.0, 48.5, 49.0,
    49.5, 50.0, 50.5, 51.0, 51.5, 52.0, 53.0, 53.5, 54.0, 54.5, 55.0, 55.5, 56.0, 56.5, 57.0, 58.0,
    58.5, 59.0, 59.5, 60.0, 61.0, 61.5, 62.0, 62.5, 63.5, 64.0, 64.5, 65.0, 66.0, 66.5, 67.5, 68.0,
    68.5, 69.5, 70.0, 71.0, 71.5, 72.5, 73.0, 74.0, 75.0, 75.5, 76.5, 77.5, 78.0, 79.0, 80.0, 81.0,
    82.0, 83.0, 84.0, 85.0, 86.0, 87.0, 88.0, 89.0, 90.5, 91.5, 92.5, 94.0, 95.0, 96.5, 98.0, 99.5,
    101.0, 102.5, 104.0, 105.5, 107.0, 109.0, 111.0, 113.0, 115.0, 117.0, 119.5, 121.5, 124.0, 127.0,
};
// clang-format on
static_assert(std::size(kBandListed) == 237 - 61 + 1);

// The two guards keep the index within the 177 listed values and continue the half-degree steps
// past both ends. Code 61 reads index 0 and gives 5.5. The floor of 5.0 also fixes the lowest row
// that humidity_row can produce, since 5 / 2 is 2.
constexpr double band_temperature(int code) {
  if (code < 61) return 5.0;
  if (code > 237) return 127.5;
  return kBandListed[code - 61];
}

// The three humidity rows the printers' sensor data gives in full; column c
// holds the sensor reading 24 + c.
constexpr uint8_t kRow2[] = {
    10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18,
    18, 19, 19, 20, 20, 20, 21, 21, 21, 22, 22, 22, 23, 23, 23, 24, 24, 24, 25, 25, 25, 26,
    26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 29, 30, 30, 30, 31, 31, 32, 32, 33, 33, 34, 34,
    35, 35, 36, 36, 37, 38, 38, 39, 39, 40, 41, 41, 42, 43, 44, 44, 45, 46, 47, 48, 48, 49,
    50, 51, 53, 54, 55, 56, 57, 58, 59, 60, 61, 63, 64, 65, 66, 68, 69, 70, 71, 73, 74, 75,
    77, 78, 80, 85, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
constexpr uint8_t kRow12[] = {
    11, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 18,
    18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 21, 21, 21, 22, 22, 22, 23, 23, 23, 24, 24, 24,
    25, 25, 25, 26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 30, 30, 31, 31, 32, 32, 33, 33, 34,
    34, 35, 36, 36, 37, 38, 38, 39, 39, 40, 41, 42, 43, 43, 44, 45, 46, 47, 48, 48, 49, 50,
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 68, 69, 70, 71, 72, 73,
    74, 75, 76, 78, 79, 80, 81, 82, 83, 84, 85, 86, 88, 89, 90, 90, 90, 90};
// Values need not rise from one row to the next: column 10 holds 14 in row 12 but 13 here. The
// order that the checks below rely on runs along a row, not down a column.
constexpr uint8_t kRow23[] = {
    10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 16,
    16, 16, 16, 17, 17, 17, 18, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 21, 21, 22, 22, 23,
    23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31, 32, 33, 33, 34, 34,
    35, 36, 36, 37, 38, 39, 39, 40, 41, 41, 42, 43, 44, 44, 45, 46, 47, 48, 48, 49, 50, 51,
    52, 53, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 68, 69, 70, 71, 72, 73,
    74, 75, 76, 78, 79, 80, 81, 83, 84, 85, 86, 88, 89, 90, 90, 90, 90, 90};
// blend takes bare pointers and cannot see an array's length, so this check ties each typed row to
// the 128 columns that the table builder walks.
static_assert(std::size(kRow2) == 128 && std::size(kRow12) == 128 && std::size(kRow23) == 128);

// The row count follows from humidity_row, whose band is capped at 46 and halved to 23 at most.
// The column count is the span of clamped readings, 151 - 24 + 1. Changing either clamp means
// changing these as well.
constexpr int kHumidityRows = 24, kHumidityColumns = 128;
using HumidityTable = std::array<std::array<uint8_t, kHumidityColumns>, kHumidityRows>;

// The rows between the given ones are linear blends of their neighbours
// (rows 3 to 11 between rows 2 and 12, rows 13 to 22 between rows 12 and 23),
// rounded half up. A blend of two non-decreasing rows that start at 10 or 11
// and end at 90 keeps all three properties. Rows 0 and 1 copy row 2; the band
// rule never selects them.
constexpr uint8_t blend(const uint8_t* low, const uint8_t* high, int low_row, int high_row, int row,
                        int column) {
  // The weights add up to span, so a row equal to low_row or high_row returns that typed row
  // exactly.
  int span = high_row - low_row;
  int sum = low[column] * (high_row - row) + high[column] * (row - low_row);
  // Adding half the divisor before the integer division rounds half up, which works because no
  // term is negative. For row 7, column 0, the values 10 and 11 give a sum of 10 * 5 + 11 * 5 =
  // 105 over a span of 10, and (210 + 10) / 20 = 11 where the exact blend is 10.5.
  return static_cast<uint8_t>((2 * sum + span) / (2 * span));
}

constexpr HumidityTable make_humidity_table() {
  HumidityTable table{};
  for (int r = 0; r < kHumidityRows; ++r) {
    for (int c = 0; c < kHumidityColumns; ++c) {
      // Row 12 falls to the first blend and row 23 to the second, each as its upper end, so both
      // come out as typed without a case of their own.
      if (r <= 2)
        table[r][c] = kRow2[c];
      else if (r <= 12)
        table[r][c] = blend(kRow2, kRow12, 2, 12, r, c);
      else
        table[r][c] = blend(kRow12, kRow23, 12, 23, r, c);
    }
  }
  return table;
}

// Being constexpr, the table is computed during the build, so lookups need no start-up step and
// the checks below can run on it in static_assert.
constexpr HumidityTable kHumidity = make_humidity_table();

constexpr bool humidity_table_sound() {
  for (const auto& row : kHumidity) {
    if (row[0] != 10 && row[0] != 11) return false;
    if (row[kHumidityColumns - 1] != 90) return false;
    for (int c = 0; c < kHumidityColumns; ++c) {
      if (row[c] < 10 || row[c] > 90) return false;
      // Equal neighbours pass, since the rows hold long runs of one value. The test on c comes
      // first so that column 0 does not read before the row.
      if (c > 0 && row[c] < row[c - 1]) return false;
    }
  }
  // Confirms that the blends reproduce their upper typed rows. Row 2 is left out because the
  // builder copies it directly.
  for (int c = 0; c < kHumidityColumns; ++c)
    if (kHumidity[12][c] != kRow12[c] || kHumidity[23][c] != kRow23[c]) return false;
  return true;
}
static_assert(humidity_table_sound());

// A dropped or repeated value in the typed tables shows as a step backwards.
constexpr bool non_decreasing(const double* values, int count) {
  // Starts at 1 because each value is compared with the one before it. Repeats are allowed, as
  // both tables contain them.
  for (int i = 1; i < count; ++i)
    if (values[i] < values[i - 1]) return false;
  return true;
}
static_assert(non_decreasing(kThermistor, 256));
static_assert(non_decreasing(kBandListed, 237 - 61 + 1));
// Pins both seams between the listed values and the fixed ends, so a shifted index or a changed
// code limit stops the build.
static_assert(band_temperature(60) == 5.0 && band_temperature(61) == 5.5 &&
              band_temperature(237) == 127.0 && band_temperature(238) == 127.5);

// The 5.5 V scale is stored reduced by five: 1.1 / 51 is the same ratio as 5.5 / 255.
constexpr double kVref = 3.3, kGain = 40.0, kFullScale = 255.0, kOffsetDivisor = 20.0,
                 kOffset = 30.0, kVref5 = 1.1, kFullScale5 = 51.0;

} // namespace

double temperature_from_code(uint16_t code) {
  return code < 256 ? kThermistor[code] : 0.0;
}

int humidity_row(uint16_t code) {
  // This has to come before the band lookup, which would answer 127.5 for such a code and so
  // select row 23.
  if (code > 255) return -1;
  int band = static_cast<int>(band_temperature(code)); // truncates toward zero
  // Each row covers two degrees, and the last takes everything from 46 up. Code 100 has band
  // temperature 23.0, and 23 / 2 gives row 11.
  if (band > 46) band = 46;
  return band / 2;
}

uint8_t humidity_from_reading(uint16_t reading, uint16_t code) {
  int row = humidity_row(code);
  // The check must precede the table access, as -1 is no valid index. The smallest table value is
  // 10, so a result of 0 can only mean a refused code.
  if (row < 0) return 0;
  // Clamping before the subtraction keeps the column within 0 to 127. Reading 100 gives column 76,
  // and with code 100 (row 11) the result is 41 percent.
  int column = reading < 24 ? 0 : reading > 151 ? 127 : reading - 24;
  return kHumidity[row][column];
}

// Code 255 gives 255 * 3.3 * 40 / 255 = 132, then 132 / 20 + 30 = 36.6. The code is not clamped,
// so one above 255 yields a larger value. Regrouping the arithmetic could change the last bits of
// the result.
float offset_scale(uint16_t code) {
  return static_cast<float>(((code * kVref) * kGain / kFullScale) / kOffsetDivisor + kOffset);
}

// The product is formed in double, so a large code cannot overflow an integer, and the cast
// narrows once at the end. Codes above 255 give more than 3.3.
float scale_3v3(uint16_t code) {
  return static_cast<float>((code * kVref) / kFullScale);
}

// Code 51 gives 1.1 and code 255 gives 280.5 / 51 = 5.5. As in the other two scales, the input is
// not limited to 255.
float scale_5v5(uint16_t code) {
  return static_cast<float>((code * kVref5) / kFullScale5);
}

} // namespace vesk
