#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/console.h"
#include "platform/env.h"

namespace {

Clock& Now() {
  return *CurrentEnv().clock;
}

class Posix final : public Clock {
 public:
  Date Today() override {
    const std::tm tm = LocalNow();
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }

  std::int64_t MsOfDay() override {
    long nsec = 0;
    const std::tm tm = LocalNow(&nsec);
    return ((tm.tm_hour * 60LL + tm.tm_min) * 60 + tm.tm_sec) * 1000 + nsec / 1000000;
  }

  std::int64_t UtcNowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void Sleep(int ms) override {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // A stop request cuts the pause short; the console acts on it next.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
      if (console::BreakPending()) return;
    }
  }

 private:
  static std::tm LocalNow(long* nsec = nullptr) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    if (nsec) *nsec = ts.tv_nsec;
    return tm;
  }
};

}  // namespace

int DaysInMonth(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[(month + 11) % 12];
}

int DaysInYear(int year) {
  return DaysInMonth(2, year) + 337;
}

Date GetDate() {
  return Now().Today();
}

TimeOfDay GetTime() {
  std::int64_t ms = Now().MsOfDay();
  int seconds = static_cast<int>(ms / 1000);
  return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60,
                   static_cast<int>(ms % 1000 / 10)};
}

std::uint32_t GetTicks() {
  // The PC timer runs at 1193180 Hz divided by 65536.
  std::int64_t ms = Now().MsOfDay();
  return static_cast<std::uint32_t>(ms * 1193180 / (65536LL * 1000));
}

std::int64_t UtcNowMs() {
  return Now().UtcNowMs();
}

void DelayMs(int ms) {
  if (ms <= 0) return;
  Now().Sleep(ms);
}

Clock& PosixClock() {
  static Posix posix;
  return posix;
}
