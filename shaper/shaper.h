// The shaper generators: one core shared by shaper-hfsc, shaper-htb and
// shaper-cbq, and one Discipline entry per program that says what differs.
//
// The core reads the run flags and settings, resolves devices, resets the
// roots, walks the host list, reads every host's files and issues the filters
// that all three programs share. A discipline supplies its class texts, the
// texts of its root tree, its catch-all protocols and a handful of switches.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

namespace shaper {

// ---- limits of the settings record and the host record --------------------

constexpr int kDevMax = 16;        // DEVIN, DEVOUT, ANYIP, ANYDEV, device files
constexpr int kOurIpMax = 15;      // OURIP, a host's address
constexpr int kNetMax = 31;        // OURNET, OURBCAST
constexpr int kLanMax = 9;         // LAN devices after DEVIN
constexpr int kPathMax = 64;       // per-host file names
constexpr int kLineMax = 64;       // limit line, curve line
constexpr int kCurveTextMax = 63;  // ls / rt / ul texts of an HFSC class
constexpr int kHostMax = 590;      // highest host number; also the marks table
constexpr int kNone = -1;          // a pseudo-host number that matches no host

// Reads a number the way atoi does (blanks, sign, digits; anything else ends
// it), without undefined behaviour on huge values: they wrap like an int.
int num(const char* text);
inline int num(const std::string& text) { return num(text.c_str()); }

// Rates, bands and everything made of them are 64-bit: 100 Gbit/s is 10^11
// bits per second, past the 32 bits of an int.
using Rate = long long;
// What a number past 64 bits reads as (with its sign): more than any
// discipline carries, so it is refused wherever it would be issued.
constexpr Rate kPast64 = LLONG_MAX;

// Reads a number like num, in 64 bits; one past them reads as +-kPast64.
Rate num64(const char* text);
inline Rate num64(const std::string& text) { return num64(text.c_str()); }
// a times b, or +-kPast64 when the product is past 64 bits.
Rate scaled(Rate a, Rate b);

// Copies at most max characters of src into a fixed buffer of max + 1 bytes.
void cut(char* dst, int max, const char* src);

// ---- the settings record --------------------------------------------------

struct Settings {
  int doit = 0;
  bool batch = false;             // TC_BATCH: a DOIT run hands tc one batch file
  bool hashed = false;            // QOS_HASHED: filters in the hashed layout
  bool list = false;              // TC_LIST: a dry run prints every command it would issue
  std::string root;               // LS_ROOT: the files are read from ROOT/ips and ROOT/ip2
  bool init = false, apply = false, reset = false, check = false;
  std::string onlyip, forcemode;  // empty: not given
  int bridge = 0, qos3 = 0, imq = 0, prio255 = 0;
  bool out = false;               // direction: false in, true out
  const char* dirdir = "qos.in";  // directory of the limit lines under /ips/
  const char* default_limit = "10";
  char devin[kDevMax + 1] = "", devout[kDevMax + 1] = "";
  char anyip[kDevMax + 1] = "", anydev[kDevMax + 1] = "";
  char ourip[kOurIpMax + 1] = "";
  char ournet[kNetMax + 1] = "", ourbcast[kNetMax + 1] = "";
  std::string ourdev, adr, subnet, all, ip_marks;
  std::vector<std::string> lan;   // LAN devices 1..9 (DEVIN is index 0)
  Rate band_in = 0, band_out = 0;
  // QOS_DEFAULT_CLASS: the default class shares the band (under the root
  // class) with a rate and ceiling of its own, and takes whatever no filter
  // claims; in the discipline's unit.
  bool default_class = false;
  Rate default_rate = 0, default_ceil = 0;
  // QOS_MARK_COMPAT, and the apply's word (LS_MARK_FORM=classify) that the
  // kernel's u32 cannot match marks: mark filters go to the firewall.
  bool mark_compat = false, mark_classify = false;
};
extern Settings S;

// ---- the host record ------------------------------------------------------

struct Host {
  std::string word;                 // as written in ALL: names files and classes
  int number = 0;
  char address[kOurIpMax + 1] = "";
  char alias[kDevMax + 1] = "";
  char device[kDevMax + 1] = "";    // in direction; empty means DEVIN
  int idx = 0;                      // LAN device index of the device
  int prio = 4;
  bool group = false;
  std::string client, server;       // group entries
  int level = 0;                    // individual level
  bool group_imq = false;
  int marked = 0;
  bool has_curve = false;
  Rate curve[4] = {0, 0, 0, 0};     // ls ms, ls kB/s, rt ms, rt kB/s
  char limit[kLineMax + 1] = "";
  Rate kbytes = 1;                  // limit-line word 1, at least 1
  bool bounded = false, isolated = false;
  Rate word4 = 0;                   // guaranteed kB/s of an isolated host
  Rate rate = 0, ceil = 0;          // in the discipline's unit

  // The address that filters and the summary line use.
  const char* addr() const { return alias[0] ? alias : address; }
  // The in-direction device of the host's commands.
  const char* dev() const { return device[0] ? device : S.devin; }
};

// What the host phase hands to a discipline's class and summary texts.
struct HostLine {
  const Host& h;
  const char* label;  // "setting", "checking" or "?"
  const char* verb;   // "add" or "change"
};

// ---- what a discipline supplies -------------------------------------------

// One rate of a command, in the discipline's unit, with what one kB/s of
// the setting or limit line it comes from is in that unit.
struct RateValue {
  const char* name;  // as the command names it: "rate", "ceil", "ul rate"...
  Rate value;
  Rate per_kbyte;
};
constexpr int kRatesMax = 5;  // rates of one class command at most
struct Rates {
  RateValue list[kRatesMax];
  int count;
};

// The largest rate a discipline's classes carry, and why, in words.
struct RateLimit {
  Rate max;           // in the discipline's unit
  const char* unit;   // how a value is written after its number: " bit/s", "kbit"
  const char* words;  // why there is a limit
};

// Texts of the root tree. Argument order, by kind of text:
//   *_in, *_out, ext_in:  device
//   qdisc_lan:            device, i, i
//   class_in, class_out:  device, band, band (bands as Rate: %lld)
//   class_lan:            device, i, i, i, band, band
//   other *_lan:          device, i, i, i
// A null root class means the discipline has none (hosts hang on the qdisc).
struct RootTexts {
  const char *qdisc_in, *qdisc_lan, *qdisc_out;
  const char *class_in, *class_lan, *class_out;
  const char *router_in, *router_lan, *router_out;
  const char *spare_in, *spare_lan, *spare_out;
  const char *default_in, *default_lan, *default_out;
  const char* mark_out;  // router-mark class, out
  const char* ext_in;    // external-address class on imq0
};

// The default class with QOS_DEFAULT_CLASS: texts that replace the default
// class and, where not null, the root qdisc. Arguments: in and out: device,
// rate, ceil; lan: device, i, i, i, i, rate, ceil (CBQ: device, i, i, i,
// rate; its class is bounded at its rate and names no ceiling); qdisc_lan:
// device, i, i. Rates are Rate (%lld).
struct DefaultTexts {
  const char *in, *lan, *out;
  const char *qdisc_in, *qdisc_lan, *qdisc_out;
  int unit;  // kB/s times this is the discipline's unit
};

// Leaf queues of a LAN device's service classes: device, i, i, i.
struct LanQueues {
  const char *router, *spare, *deflt;
};

struct Protocols {
  const char* const* list;  // written into "match ip protocol %s 0xff"
  int count;
};

struct Discipline {
  const char* name;
  const char* out_name;        // program name that selects the out direction
  int band_factor;             // QOS_BAND_* times this; 0: bands are not read
  int rate_factor;             // limit-line word 1 times this
  RateLimit limit;             // the rates its classes carry
  Rates (*host_rates)(const Host&);  // the rates of one host's class command
  bool exits_after_reset;      // a --reset run ends after the reset sequence
  bool reads_curve;            // reads /ips/qos.*/N+ curve lines
  bool gre_on_host_device;     // GRE protocol filter (IMQ 0) on the host's device
  int (*p2p_number)();         // number of the P2P pseudo-host
  void (*host_class)(const HostLine&);  // issues one host's class command
  // The host summary line: label, address, summary_number, rate, then the
  // bounded and isolated texts.
  const char* summary_format;
  Rate (*summary_number)(const Host&);
  const char* host_filter_in;  // device, idx, prio, address, idx, word
  RootTexts root;
  const LanQueues* lan_queues;
  const Protocols* final_protocols;  // catch-all filters of the final phase
  DefaultTexts held_default;         // QOS_DEFAULT_CLASS
};

// Shared pieces that more than one discipline names.
int p2p_fixed();          // 257
int p2p_from_setting();   // CL_IPP2P
Rate ceil_of(const Host& h);

// A rate the discipline carries: true, or false after a "refused: " line on
// standard error naming who (a host, a setting), the rate and the limit.
bool carried(const Discipline& d, const char* who, const RateValue& r);
// The same for every rate of a list.
bool carried(const Discipline& d, const char* who, const Rates& rates);
// The run's bands and held default class, reckoned before anything is
// issued; false when one of them is refused (every refusal printed).
bool reckon_rates(const Discipline& d);
void default_rates(const Discipline& d);

inline constexpr LanQueues kLanQueuesNested = {  // handles 110i, 210i, 410i
    "qdisc add dev %s parent 1%d:100%d handle 110%d sfq quantum 1500 perturb 5",
    "qdisc add dev %s parent 1%d:200%d handle 210%d sfq quantum 1500 perturb 5",
    "qdisc add dev %s parent 1%d:400%d handle 410%d sfq quantum 1500 perturb 5",
};
inline constexpr LanQueues kLanQueuesFlat = {  // handles 100i, 200i, 400i
    "qdisc add dev %s parent 1%d:100%d handle 100%d sfq quantum 1500 perturb 5",
    "qdisc add dev %s parent 1%d:200%d handle 200%d sfq quantum 1500 perturb 5",
    "qdisc add dev %s parent 1%d:400%d handle 400%d sfq quantum 1500 perturb 5",
};

inline constexpr const char* kAllProtocolList[] = {"1",  "2",  "6",  "9",  "17", "47",
                                                   "50", "51", "57", "88", "89", "115"};
inline constexpr const char* kTcpOnlyList[] = {"0x6"};
inline constexpr Protocols kAllProtocols = {kAllProtocolList, 12};  // IANA numbers
inline constexpr Protocols kTcpOnly = {kTcpOnlyList, 1};

inline constexpr char kHostFilterInPlain[] =
    "filter add dev %s parent 1%d: prio %d protocol ip u32\nmatch ip dst %s/32\nflowid 1%d:%s";

// ---- the core -------------------------------------------------------------

// A file name of /ips or /ip2 as this run reads it: under LS_ROOT when that is
// set (a staging or known-good copy of the settings), else as it is. The
// text lives until the next call.
const char* rooted(const char* path);

int shaper_main(int argc, char** argv, const Discipline& d);

// Builds the command "/ips/tc " + the formatted template and runs it (DOIT).
void tcrun(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr char kToolPath[] = "/ips/tc";
inline constexpr char kTool[] = "/ips/tc ";  // the prefix of every command text
inline constexpr int kCommandMax = 255;      // characters of a command, tool prefix included

// The runner's two ways of ending a command that does not run in a batch.
void refuse_command(const char* cmd);  // reports a command with shell characters
void run_command(const char* cmd);     // runs it through the shell, reports a failure

// Batch mode: between batch_open() and batch_close() the runner queues the
// commands instead of running them; batch_close() runs the queue with one
// "/ips/tc -force -batch FILE" and reports refusals and failures in the
// queue's order, with the texts the runner prints one command at a time.
void batch_open();
void batch_close();
// Called by the runner for every command of a DOIT run: cmd is the whole text,
// its first `checked` characters the part without the template's own
// redirection. Returns false when no batch is open.
bool batch_take(const char* cmd, size_t checked, bool safe);

// Mark filters in the firewall (QOS_MARK_COMPAT with LS_MARK_FORM=classify).
bool mark_form_classify();
bool mark_form_take(const char* cmd);   // true: a mark filter kept from tc
void mark_form_reset(const char* dev);  // removes the device's firewall chain
void mark_form_finish();                // issues the chains of the run

// The hashed layout (QOS_HASHED): hashed_take() keeps a finished filter
// command of the flat layout (false: not a filter it lays out, the runner
// goes on with it); hashed_flush() issues the layout of all kept filters.
bool hashed_take(const char* cmd);
void hashed_flush();
bool hashed_emitting();  // the layout's own commands are being issued

// Host model.
void loadmarks();
int ismarked(int number);
int markofip(const char* address);
int markofipn(const char* prefix, int number);

struct Entry {
  int proto = 0;              // 0, 6, 17 or 1
  const char* proto_match = "";
  std::string port, address;
  char prefix[13] = "";       // up to and including the third "."
  char start[4] = "", end[4] = "";  // range start and end digits
};
void parseentry(const char* entry, bool group_imq, Entry& e);

// The phases.
void reset_roots();
void setroot(const Discipline& d);
void sethosts(const Discipline& d);
void setfinal(const Discipline& d);

// Reads host word's record; false when the word is not a host to shape.
bool load_host(const Discipline& d, const char* word, Host& h);
void host_filters(const Discipline& d, const Host& h, int p2p, int gre);
void group_filters(const Host& h);

}  // namespace shaper
