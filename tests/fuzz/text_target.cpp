// The line and text utilities of both library builds: line readers over a
// stream, the first-word splitter, trims, translation, word splitters and
// (command-line build) the number texts.
//
// Input: the first byte picks the line limit, the second the separator of
// the word splitters; the rest is the stream, then each of its lines is taken
// apart by every splitter.
#include <cmath>
#include <cstdlib>

#include "fuzz_util.h"
#include "lanshaper.h"

namespace {

// Each splitter works in place on its own copy of the line.
void split_all(const std::string& line, char sep) {
  std::string a = line;
  char* cursor = a.data();
#ifdef LS_WEB
  for (int i = 0; i < 64 && nextword(&cursor, sep); ++i) {
  }
  std::string b = line;
  cursor = b.data();
  for (int i = 0; i < 64 && nexttag(&cursor, "<string>", "</string>"); ++i) {
  }
  std::string c = line;
  (void)_xtrim(c.data());
  std::string d = line;
  (void)xtrim(d.data());
  char dst[64];
  std::string e = line;
  (void)_strcpy(dst, e.data(), static_cast<int>(sizeof dst) - 1);
  (void)real_currency(line.c_str());
#else
  for (int i = 0; i < 64 && *cursor; ++i) (void)nextspace(&cursor);
  std::string b = line;
  cursor = b.data();
  for (int i = 0; i < 64 && *cursor; ++i) (void)nexttrim(&cursor, sep);
  const double v = str2num(line.c_str());
  const int width = static_cast<unsigned char>(sep) % 20 - 2;
  const int decimals = static_cast<unsigned char>(sep) % 25 - 12;
  (void)num2str(v, width, decimals);
  if (std::isfinite(v)) (void)roundnum(v, width, decimals);
#endif
  std::string f = line;
  (void)_trim(f.data());
  (void)xtrans(f.data(), sep, ' ');
  (void)getfield(line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int limit = 1 + data[0] * 17;  // 1 to 4336: past the largest buffer too
  const char sep = static_cast<char>(data[1]);
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const int old = setlinelimit(limit);

  using Reader = char* (*)(FILE*);
#ifdef LS_WEB
  const Reader readers[] = {getsline, getline, getsline0, getline0};
#else
  const Reader readers[] = {getsline, getline};
#endif
  for (Reader read : readers) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!f) break;
    for (int i = 0; i < 256 && !std::feof(f) && !std::ferror(f); ++i) split_all(read(f), sep);
    std::fclose(f);
  }
  setlinelimit(old);
  return 0;
}
