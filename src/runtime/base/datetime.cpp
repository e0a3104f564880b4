// Date and time conversions between the field storages, standard dates and times
// and the calendar, and today's date and the time now.
#include "runtime/base/datetime.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace rt {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 13 and 14 of the year before, so each year runs from 1
  // March and a leap day falls at its end.
  y -= m <= 2;
  // An era is a 400-year cycle of 146097 days; subtracting 399 first makes the division round down
  // for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the shifted year from 1 March: (153 * month index + 2) / 5 adds up the 30- and 31-day
  // months, so January (index 10) starts at day 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1 January 1970: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 = 719468, giving 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: shift to the same count from 1 March, split it into era and day of
// era, then year, day of year and month.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days (one in 1460, less one in 36524, plus the era's last day) are taken out before
  // dividing by 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month indices 10 and 11 are January and February, which belong to the next civil year; the
  // next line adds that year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Day number 4 is 1 January 1801.
const int64_t kEpochOffset = DaysFromCivil(1801, 1, 1) - kFirstStandardDate;

// Takes the local calendar time and the hundredths from one instant; the double modulo keeps the
// milliseconds in 0 to 999 even before 1970.
std::tm LocalNow(long& hundredths) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  hundredths = static_cast<long>((ms % 1000 + 1000) % 1000 / 10);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// Four bytes: day, month, then the year low byte first, so 1, 1, 0x11, 0x07 is 1 January 1809.
DateStorage DateStorage::Load(const uint8_t* b) {
  return DateStorage{b[0], b[1], static_cast<uint16_t>(b[2] | b[3] << 8)};
}

void DateStorage::Store(uint8_t* b) const {
  b[0] = day;
  b[1] = month;
  b[2] = static_cast<uint8_t>(year & 0xFF);
  b[3] = static_cast<uint8_t>(year >> 8);
}

// Time bytes run hundredths, seconds, minutes, hours; a date-time is these 4 bytes after the 4
// date bytes.
TimeStorage TimeStorage::Load(const uint8_t* b) { return TimeStorage{b[0], b[1], b[2], b[3]}; }

void TimeStorage::Store(uint8_t* b) const {
  b[0] = hundredths;
  b[1] = seconds;
  b[2] = minutes;
  b[3] = hours;
}

DateTimeStorage DateTimeStorage::Load(const uint8_t* b) { return {DateStorage::Load(b), TimeStorage::Load(b + 4)}; }

void DateTimeStorage::Store(uint8_t* b) const {
  date.Store(b);
  time.Store(b + 4);
}

int32_t DateWithCurrentYear(int32_t month, int32_t day, int32_t year, int32_t currentYear) {
  int64_t y = year;
  if (y >= 0 && y < 100) {
    const int64_t low = currentYear - 80;  // the window holds exactly one year of each ending
    // A year 0 to 99 goes into the 100 years from currentYear - 80: with currentYear 2024, low is
    // 1944, so 5 gives 2005 and 50 gives 1950.
    y = low + ((y - low % 100) % 100 + 100) % 100;
  }
  // Month 0 would give a month number of 0, since / and % truncate toward zero.
  if (month < 1) return -1;
  // Months past 12 carry into the year: month 14 is February of the next year.
  y += (month - 1) / 12;
  const unsigned m = static_cast<unsigned>((month - 1) % 12 + 1);
  if (y < 1801 || y > 9999) return -1;
  // The day is added as an offset from the first, so day 0 is the last day of the month before and
  // 32 January is 1 February; only the final range check rejects it.
  const int64_t result = DaysFromCivil(y, m, 1) - kEpochOffset + int64_t(day) - 1;
  if (result < kFirstStandardDate || result > kLastStandardDate) return -1;
  return static_cast<int32_t>(result);
}

int32_t DATE(int32_t month, int32_t day, int32_t year) {
  long hundredths = 0;
  const std::tm now = LocalNow(hundredths);
  return DateWithCurrentYear(month, day, year, now.tm_year + 1900);
}

// A year above 9999 clamps to the last date; any other invalid storage, such as month 0, gives 0.
int32_t DateFromStorage(const DateStorage& stored) {
  if (stored.year > 9999) return kLastStandardDate;
  const int32_t d = DATE(stored.month, stored.day, stored.year);
  return d < 0 ? 0 : d;
}

// A number outside the standard range gives zeroed storage.
DateStorage DateToStorage(int32_t standardDate) {
  if (standardDate < kFirstStandardDate || standardDate > kLastStandardDate) return {};
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(int64_t(standardDate) + kEpochOffset, y, m, d);
  return DateStorage{static_cast<uint8_t>(d), static_cast<uint8_t>(m), static_cast<uint16_t>(y)};
}

int32_t TimeFromStorage(const TimeStorage& t) {
  if (t == TimeStorage{}) return 0;
  if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.hundredths > 99) return -1;
  return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths + 1;
}

TimeStorage TimeToStorage(int32_t standardTime) {
  if (standardTime < 1 || standardTime > kLastStandardTime) return {};
  int32_t v = standardTime - 1;
  TimeStorage t;
  t.hundredths = static_cast<uint8_t>(v % 100);
  v /= 100;
  t.seconds = static_cast<uint8_t>(v % 60);
  v /= 60;
  t.minutes = static_cast<uint8_t>(v % 60);
  t.hours = static_cast<uint8_t>(v / 60);
  return t;
}

// The year passed is at least 100, so the two-digit window never applies.
int32_t TODAY() {
  long hundredths = 0;
  const std::tm now = LocalNow(hundredths);
  return DateWithCurrentYear(now.tm_mon + 1, now.tm_mday, now.tm_year + 1900, now.tm_year + 1900);
}

int32_t CLOCK() {
  long hundredths = 0;
  const std::tm now = LocalNow(hundredths);
  // tm_sec may be 60 during a leap second; capping it keeps the value in the range TimeFromStorage
  // produces.
  return ((now.tm_hour * 60 + now.tm_min) * 60 + std::min(now.tm_sec, 59)) * 100 + static_cast<int32_t>(hundredths) + 1;
}

}  // namespace rt
