/*
 * Draws three small pictures from GDI shapes, each laid out on its own square design grid that At
 * scales to the rectangle the caller passes. Shapes are painted back to front, so a later one
 * covers what lies beneath it. Each shape takes its pen and brush from a Tools object that lives
 * only as long as the drawing needs it, so the caller's DC ends up with the pen and brush it came
 * with.
 */
#include "ui/Pictures.h"

#include <array>

namespace pictavo::dialogs {

namespace {

// Selects a new pen and brush into a DC and restores and deletes them when done.
class Tools {
public:
  Tools(HDC dc, COLORREF line, COLORREF fill, int lineStyle = PS_SOLID)
      : FDC(dc), FPen(CreatePen(lineStyle, 1, line)), FBrush(CreateSolidBrush(fill)) {
    FOldPen = SelectObject(dc, FPen);
    FOldBrush = SelectObject(dc, FBrush);
  }
  ~Tools() {
    // The old objects go back first: GDI objects must not be deleted while a DC still has them
    // selected.
    SelectObject(FDC, FOldPen);
    SelectObject(FDC, FOldBrush);
    DeleteObject(FPen);
    DeleteObject(FBrush);
  }
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;

private:
  HDC FDC;
  HPEN FPen;
  HBRUSH FBrush;
  HGDIOBJ FOldPen;
  HGDIOBJ FOldBrush;
};

// Maps a point given in a design grid of gridW x gridH onto the area.
POINT At(const RECT& a, int gridW, int gridH, int x, int y) {
  // Multiplying before dividing keeps the precision in whole numbers: on an area 180 wide, x = 6
  // of 90 gives 180 * 6 / 90 = 12, where 6 / 90 first would give 0.
  return {a.left + (a.right - a.left) * x / gridW, a.top + (a.bottom - a.top) * y / gridH};
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  Tools t(dc, colour, colour);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
}

void Polygon3(HDC dc, const RECT& a, int gw, int gh, std::array<int, 6> xy, COLORREF colour) {
  std::array<POINT, 3> p{At(a, gw, gh, xy[0], xy[1]), At(a, gw, gh, xy[2], xy[3]), At(a, gw, gh, xy[4], xy[5])};
  Tools t(dc, colour, colour);
  Polygon(dc, p.data(), 3);
}

}  // namespace

void DrawAboutPicture(HDC dc, const RECT& area) {
  const int g = 90;
  Fill(dc, area, RGB(40, 60, 110));  // the frame
  RECT photo{At(area, g, g, 6, 6).x, At(area, g, g, 6, 6).y, At(area, g, g, 84, 84).x, At(area, g, g, 84, 84).y};
  Fill(dc, photo, RGB(150, 200, 240));  // sky
  {
    POINT a = At(photo, g, g, 56, 12), b = At(photo, g, g, 76, 32);
    Tools sun(dc, RGB(230, 170, 20), RGB(255, 210, 60));
    Ellipse(dc, a.x, a.y, b.x, b.y);
  }
  Polygon3(dc, photo, g, g, {0, 90, 30, 36, 64, 90}, RGB(70, 120, 70));
  Polygon3(dc, photo, g, g, {30, 90, 62, 46, 90, 90}, RGB(40, 95, 50));
  Polygon3(dc, photo, g, g, {24, 44, 30, 36, 36, 44}, RGB(245, 245, 245));  // snow cap
}

void DrawObjectPicture(HDC dc, const RECT& area) {
  const int g = 37;
  RECT box{At(area, g, g, 4, 6).x, At(area, g, g, 4, 6).y, At(area, g, g, 33, 31).x, At(area, g, g, 33, 31).y};
  {
    Tools t(dc, RGB(0, 70, 160), RGB(200, 225, 250));
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
  }
  // Sizing handles at the corners and edge middles, as an editor shows them.
  int xs[3] = {box.left, (box.left + box.right) / 2, box.right - 1};
  // Rectangle leaves out its right and bottom edges, so the last drawn row is bottom - 1.
  int ys[3] = {box.top, (box.top + box.bottom) / 2, box.bottom - 1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      // The right and bottom edges are exclusive, so -2 and +3 make a 5 x 5 square centred on the
      // point: 10 covers pixels 8 to 12.
      RECT h{xs[i] - 2, ys[j] - 2, xs[i] + 3, ys[j] + 3};
      Fill(dc, h, RGB(0, 0, 0));
    }
}

void DrawPickPicture(HDC dc, const RECT& area) {
  const int g = 16;
  RECT outline{At(area, g, g, 1, 1).x, At(area, g, g, 1, 1).y, At(area, g, g, 12, 10).x, At(area, g, g, 12, 10).y};
  {
    Tools t(dc, RGB(0, 70, 160), RGB(255, 255, 255), PS_DOT);
    Rectangle(dc, outline.left, outline.top, outline.right, outline.bottom);
  }
  // The tip at (7, 5) lies inside the outline, and the white fill hides the dots that the pointer
  // crosses.
  std::array<POINT, 7> arrow{At(area, g, g, 7, 5),   At(area, g, g, 7, 15),  At(area, g, g, 9, 13),
                             At(area, g, g, 11, 16), At(area, g, g, 12, 15), At(area, g, g, 10, 12),
                             At(area, g, g, 13, 12)};
  Tools t(dc, RGB(0, 0, 0), RGB(255, 255, 255));
  Polygon(dc, arrow.data(), static_cast<int>(arrow.size()));
}

}  // namespace pictavo::dialogs
