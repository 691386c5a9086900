// A discipline record for the shaper targets: only what the host model and
// the filters read; its class texts are never issued here.
#pragma once

#include "shaper.h"

namespace fuzz {

inline void no_class(const shaper::HostLine&) {}
inline shaper::Rate summary_number(const shaper::Host& h) { return h.number; }

inline shaper::Discipline discipline(bool curve, bool out_dev) {
  shaper::Discipline d{};
  d.name = "fuzz";
  d.out_name = ".fuzz.out";
  d.band_factor = 8000;
  d.rate_factor = 8000;
  d.reads_curve = curve;
  d.gre_on_host_device = out_dev;
  d.p2p_number = shaper::p2p_fixed;
  d.host_class = no_class;
  d.summary_format = "%s %s %lld %lld %s%s %s%s\n";
  d.summary_number = summary_number;
  d.host_filter_in = shaper::kHostFilterInPlain;
  return d;
}

}  // namespace fuzz
