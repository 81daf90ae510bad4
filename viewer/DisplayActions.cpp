// The display actions: scroll bars, fit, shrink, stretch and clear.
#include <array>

#include "viewer/ActionReport.h"
#include "viewer/Actions.h"

namespace pictavo::viewer {

namespace {

// An empty value counts as "0"; a value that is none of the accepted digits
// sets nothing, and the action still succeeds.
int DigitOf(std::string value, int accepted) {
  if (value.empty()) value = "0";
  for (int d = 0; d < accepted; ++d)
    if (value == std::string(1, static_cast<char>('0' + d))) return d;
  return -1;
}

template <class Apply>
bool SettingAction(const host::ActionParams& params, int accepted, Apply&& apply) {
  return ViewerAction(params, [&](TPictavoH& viewer, const std::string&) {
    const int digit = DigitOf(params[1], accepted);
    if (digit >= 0) apply(viewer.image(), digit);
    viewer.image().Update();
    return true;
  });
}

}  // namespace

bool ScrollBarsAction(const host::ActionParams& params) {
  // "0" both, "1" none, "2" horizontal, "3" vertical.
  static constexpr std::array<TScrollStyle, 4> kStyles = {TScrollStyle::ssBoth, TScrollStyle::ssNone,
                                                          TScrollStyle::ssHorizontal, TScrollStyle::ssVertical};
  return SettingAction(params, 4, [](ImageView& view, int d) { view.SetScrollBars(kStyles[d]); });
}

bool SetFitAction(const host::ActionParams& params) {
  return SettingAction(params, 2, [](ImageView& view, int d) { view.AutoFit = d == 1; });
}

bool SetShrinkAction(const host::ActionParams& params) {
  return SettingAction(params, 2, [](ImageView& view, int d) { view.AutoShrink = d == 1; });
}

bool SetStretchAction(const host::ActionParams& params) {
  return SettingAction(params, 2, [](ImageView& view, int d) { view.AutoStretch = d == 1; });
}

bool ClearAction(const host::ActionParams& params) {
  return ViewerAction(params, [](TPictavoH& viewer, const std::string&) {
    viewer.image().Blank();
    viewer.image().Update();
    return true;
  });
}

}  // namespace pictavo::viewer
