// Rates in 64 bits, and the limits of what each discipline's classes carry.
//
// The limit-line and band settings are kilobytes per second; the commands
// name bits (HTB, CBQ) or kilobits (HFSC) per second, which pass 32 bits at
// 2.1 Gbit/s. Every rate is reckoned in 64 bits and checked against the
// discipline before its command is issued: a rate the kernel cannot hold
// would otherwise be cut or wrapped by tc or the kernel, and shape at some
// other speed without a word.
#include <cstdio>
#include <cstdlib>

#include "lanshaper.h"
#include "shaper.h"

namespace shaper {

Rate num64(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  Rate v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (v > (kPast64 - digit) / 10) {
      v = kPast64;
      break;
    }
    v = v * 10 + digit;
  }
  return negative ? -v : v;
}

Rate scaled(Rate a, Rate b) {
  Rate product;
  if (a == kPast64 || a == -kPast64 || __builtin_mul_overflow(a, b, &product) || product == LLONG_MIN)
    return (a < 0) != (b < 0) ? -kPast64 : kPast64;
  return product;
}

bool carried(const Discipline& d, const char* who, const RateValue& r) {
  const RateLimit& l = d.limit;
  if (r.value >= 0 && r.value <= l.max && r.value != kPast64) return true;
  // A dry run issues nothing, so it refuses nothing either.
  if (S.doit == 0 && !S.list) return true;
  std::fflush(stdout);
  char limit[160];
  if (r.per_kbyte > 0)
    std::snprintf(limit, sizeof limit, "at most %lld%s, %lld kB/s (%s)", l.max, l.unit, l.max / r.per_kbyte,
                  l.words);
  else
    std::snprintf(limit, sizeof limit, "at most %lld%s (%s)", l.max, l.unit, l.words);
  if (r.value == kPast64 || r.value == -kPast64)
    std::fprintf(stderr, "refused: %s: a %s past 64 bits; the %s shaper takes %s\n", who, r.name, d.name, limit);
  else if (r.value < 0)
    std::fprintf(stderr, "refused: %s: a negative %s, %lld%s\n", who, r.name, r.value, l.unit);
  else
    std::fprintf(stderr, "refused: %s: %s %lld%s is more than the %s shaper takes: %s\n", who, r.name, r.value, l.unit,
                 d.name, limit);
  return false;
}

bool carried(const Discipline& d, const char* who, const Rates& rates) {
  bool all = true;
  for (int i = 0; i < rates.count; ++i) all = carried(d, who, rates.list[i]) && all;
  return all;
}

bool reckon_rates(const Discipline& d) {
  if (d.band_factor != 0) {
    S.band_in = scaled(num64(Env_("QOS_BAND_IN")), d.band_factor);
    S.band_out = scaled(num64(Env_("QOS_BAND_OUT")), d.band_factor);
  }
  if (!S.init && !S.apply) return true;  // no class command will name them
  bool ok = true;
  if (d.band_factor != 0)
    ok = carried(d, S.out ? "QOS_BAND_OUT" : "QOS_BAND_IN",
                 RateValue{"rate", S.out ? S.band_out : S.band_in, d.band_factor});
  if (S.init && S.default_class) {
    default_rates(d);
    const char* who = S.out ? "the default class (QOS_DEFAULT_RATE_OUT, QOS_DEFAULT_CEIL_OUT)"
                            : "the default class (QOS_DEFAULT_RATE_IN, QOS_DEFAULT_CEIL_IN)";
    const Rate unit = d.held_default.unit;
    Rates held = {{{"rate", S.default_rate, unit}, {"ceil", S.default_ceil, unit}}, 2};
    ok = carried(d, who, held) && ok;
  }
  return ok;
}

}  // namespace shaper
