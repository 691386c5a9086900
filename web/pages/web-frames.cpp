// web-frames: the entry page, a frameset of the menu, the two host list bars
// and the two host lists.
//
// The menu receives the lists' display options as they came; each list
// receives them condensed with the configured defaults into one view number.
#include <string>

#include "frame.h"
#include "pageutil.h"

using namespace pageutil;

namespace {

void read_frame_fields();

char group[64];  // 63 characters
int left_width, right_width;
ListFields left, right;

}  // namespace

// The body writes the whole document itself: no head template, no script
// block from the frame.
constexpr PageRow kPageRow = {
    .code = "Q",
    .after_charset = read_frame_fields,
};

namespace {

constexpr int kDefaultWidth = 50;  // percent

// Parts of a view number.
constexpr int kViewBase = 64;
constexpr int kViewActive = 8;
constexpr int kViewRefresh1 = 5;
constexpr int kViewRefresh10 = 33;
constexpr int kViewRefresh60 = 384;
constexpr int kViewFlat = 512;

int width_field(const char* name) {
  int w = field_int(name);
  return w > 0 ? w : kDefaultWidth;
}

void read_frame_fields() {
  field("group", group, sizeof group);
  left_width = width_field("left");
  right_width = width_field("right");
  right = list_fields('r');
  left = list_fields('l');
}

// The one number that tells a host list how to show itself.
int view_number(const ListFields& f) {
  int x = kViewBase;
  if (list_option(f.active, "MENU_ACTIVE")) x += kViewActive;
  if (f.refr == 1)
    x += kViewRefresh1;
  else if (f.refr == 10)
    x += kViewRefresh10;
  else if (f.refr == 60 || setting_on("MENU_60"))
    x += kViewRefresh60;
  else
    x += kViewRefresh10;
  if (list_option(f.flat, "MENU_FLAT")) x += kViewFlat;
  return x;
}

constexpr const char* kFrameEdges = "marginwidth=\"0\" marginheight=\"0\" frameborder=\"0\"";

void lower_frameset() {
  putf("<frameset cols=\"%d%%,%d%%\" framespacing=\"5\" frameborder=\"1\" border=\"1\">\n",
       left_width, right_width);
}

}  // namespace

int ABC() {
  const std::string l = url(lang);
  const std::string g = url(group);

  putf("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\" />\n"
       "<title>wy qos</title>\n</head>\n",
       charset);
  putf("<form name=\"FORM1\" method=\"POST\">\n"
       "<input type=\"hidden\" name=\"busy\" value=\"0\">\n"
       "<input type=\"hidden\" name=\"book\" value=\"\">\n"
       "<input type=\"hidden\" name=\"TIMER\" value=\"3\">\n"
       "<input type=\"hidden\" name=\"lang\" value=\"%s\">\n</form>\n",
       html(lang).c_str());

  put("<frameset rows=\"93,40,*\" frameborder=\"0\" border=\"0\">\n");
  putf("<frame name=\"topek\" scrolling=\"no\" %s src=\"web-menu.wy?lang=%s&lflat=%d&lrefr=%d"
       "&lactive=%d&lpause=%d&rflat=%d&rrefr=%d&ractive=%d&rpause=%d&group=%s\">\n",
       kFrameEdges, l.c_str(), left.flat, left.refr, left.active, left.pause, right.flat,
       right.refr, right.active, right.pause, g.c_str());

  lower_frameset();
  putf("<frame name=\"imenu\" scrolling=\"no\" %s src=\"web-hostlist-in.wy?lang=%s\">\n", kFrameEdges,
       l.c_str());
  putf("<frame name=\"omenu\" scrolling=\"no\" %s src=\"web-hostlist-out.wy?lang=%s\">\n",
       kFrameEdges, l.c_str());
  put("</frameset>\n");

  // The host lists' names once carried a variant part; it is always empty.
  const char* variant = "";
  lower_frameset();
  putf("<frame name=\"list\" scrolling=\"auto\" %s src=\"qos_in%s.wy?lang=%s&X=%d&group=%s\">\n",
       kFrameEdges, variant, l.c_str(), view_number(left), g.c_str());
  putf("<frame name=\"list2\" scrolling=\"auto\" %s src=\"qos_out%s.wy?lang=%s&X=%d&group=%s\">\n",
       kFrameEdges, variant, l.c_str(), view_number(right), g.c_str());
  put("</frameset>\n");

  put("<noframes>\n<body>\n<p>This page uses frames, but your browser doesn't support them.</p>\n"
      "</body>\n</noframes>\n</frameset>\n</html>\n");
  return 0;
}
