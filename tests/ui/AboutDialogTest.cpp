// The About dialog of nbAbout, opened and driven from a second thread.
#include <gtest/gtest.h>

#include "tests/plugin/dialogs/DialogDriver.h"
#include "ui/AboutDialog.h"

namespace pictavo::testing {
namespace {

namespace ids = dialogs::ids;

LOGFONTA FontOf(HWND control) {
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font;
}

TEST(AboutDialog, ShowsTheTitleVersionAndPublisherBarAndClosesWithOk) {
  ActiveWindow owner;
  bool found = false;
  HWND shown = nullptr;
  RunWithDialog("About", [] { dialogs::ShowAboutDialog(); }, [&](HWND d) {
    shown = d;
    EXPECT_EQ(ClientSize(d).cx, 337);
    EXPECT_EQ(ClientSize(d).cy, 166);
    EXPECT_EQ(GetWindow(d, GW_OWNER), owner.Get());
    RECT outer;
    GetWindowRect(d, &outer);
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    Box picture = BoxOf(GetDlgItem(d, ids::AboutPicture));
    EXPECT_EQ(picture.Width, 90);
    EXPECT_EQ(picture.Height, 84);
    EXPECT_LT(picture.X, 20);
    EXPECT_LT(picture.Y, 20);
    HWND title = GetDlgItem(d, ids::AboutTitle), version = GetDlgItem(d, ids::AboutVersion);
    EXPECT_EQ(TextOf(title), "Pictavo PlugIn");
    EXPECT_EQ(FontOf(title).lfHeight, -19);
    EXPECT_EQ(FontOf(title).lfWeight, FW_BOLD);
    EXPECT_EQ(TextOf(version), "Version 1.01");
    EXPECT_GT(BoxOf(version).Y, BoxOf(title).Y + BoxOf(title).Height - 1);

    // The bar: the bottom 36 pixels, silver, holding the publisher lines and OK.
    const int barTop = 166 - 36;
    for (int id : {static_cast<int>(ids::AboutPublisher1), static_cast<int>(ids::AboutPublisher2), IDOK}) {
      Box b = BoxOf(GetDlgItem(d, id));
      EXPECT_GE(b.Y, barTop) << id;
      EXPECT_LE(b.Y + b.Height, 166) << id;
    }
    EXPECT_FALSE(TextOf(GetDlgItem(d, ids::AboutPublisher1)).empty());
    EXPECT_FALSE(TextOf(GetDlgItem(d, ids::AboutPublisher2)).empty());
    EXPECT_EQ(TextOf(GetDlgItem(d, IDOK)), "OK");
    SettlePainting(d);
    EXPECT_EQ(PixelAt(d, 200, 110), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(d, 300, barTop - 1), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(d, 300, barTop), RGB(192, 192, 192));
    EXPECT_EQ(PixelAt(d, 2, 165), RGB(192, 192, 192));

    Click(GetDlgItem(d, IDOK));
    EXPECT_TRUE(WaitUntilGone(d));
  }, &found);
  EXPECT_TRUE(found);
  EXPECT_FALSE(IsWindow(shown));
}

}  // namespace
}  // namespace pictavo::testing
