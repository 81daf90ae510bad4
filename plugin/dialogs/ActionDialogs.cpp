#include "plugin/dialogs/ActionDialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "plugin/dialogs/DialogIds.h"
#include "ui/DialogFrame.h"
#include "ui/Pictures.h"

namespace pictavo::dialogs {

namespace {

enum class FormKind { Form1, Form2, Form5 };

struct ActionForm {
  FormKind Kind;
  std::vector<std::string> Labels;  // lab1, lab2, ... as the action sets them
  bool ShortHeight = false;         // the Clear dialog's outer height is 180
};

// Counts the object field as well, so a Form5 action covers params[0] to params[4].
// EditActionDialog reads and writes exactly this many entries of the host's array.
int FieldCount(FormKind kind) {
  switch (kind) {
    case FormKind::Form1: return 1;
    case FormKind::Form2: return 2;
    case FormKind::Form5: return 5;
  }
  return 0;
}

// Ids 6 to 9 share one form with the label "Value". An id with no case gives nullopt, which makes
// EditActionDialog return false before a window appears.
std::optional<ActionForm> FormForAction(int32_t id) {
  switch (id) {
    case 1: return ActionForm{FormKind::Form2, {"VariableName"}};
    case 3: return ActionForm{FormKind::Form5, {"Storage File", "Password", "Compression", "ImageFileName"}};
    case 5: return ActionForm{FormKind::Form5, {"Filename", "Password", "Compression", "Variable"}};
    case 6:
    case 7:
    case 8:
    case 9: return ActionForm{FormKind::Form2, {"Value"}};
    case 10: return ActionForm{FormKind::Form1, {}, true};
    default: return std::nullopt;
  }
}

struct Placement {
  int X, Y;
};

struct FormLayout {
  int ClientWidth, ClientHeight;
  Placement Cancel, Ok;
};

FormLayout LayoutOf(FormKind kind) {
  switch (kind) {
    case FormKind::Form1: return {433, 150, {5, 114}, {363, 116}};
    case FormKind::Form2: return {433, 175, {5, 139}, {363, 139}};
    case FormKind::Form5: return {433, 270, {5, 238}, {363, 238}};
  }
  return {};
}

constexpr char kRuntimeCaption[] = "Plugin Properties";
constexpr char kDesignCaption[] = "Action Properties";
constexpr char kSelectHint[] = "Select an Object";
constexpr char kNote[] =
    "The object specified here must be of type Rectangle. Attaching controls to other types of objects is not "
    "recommended. This action requires NeoBook version 4.0.9 or higher.";
constexpr int kButtonWidth = 65, kButtonHeight = 25;

// Works on its own copies of the texts, so the host's block stays untouched while the dialog is
// open. FOps is only borrowed and must outlive the dialog.
class ActionDialog : public ModalDialog {
public:
  ActionDialog(ActionForm form, std::vector<std::string> texts, const HostTextOps& ops)
      : FForm(std::move(form)), FTexts(std::move(texts)), FOps(ops) {}

  // The field texts in parameter order, as they were when OK was pressed.
  const std::vector<std::string>& Texts() const { return FTexts; }

protected:
  void Build(HWND dialog) override;
  bool Command(HWND dialog, int id, int code) override;
  bool DrawItem(const DRAWITEMSTRUCT& item) override;

private:
  void BuildTopPart(HWND dialog);
  void BuildValueField(HWND dialog);
  void BuildValuePanel(HWND dialog);
  void AddHint(HWND dialog, HWND button);
  void SelectAnObject();
  void DrawSpeedButton(const DRAWITEMSTRUCT& item);

  ActionForm FForm;
  std::vector<std::string> FTexts;
  const HostTextOps& FOps;
  std::array<HWND, 5> FEdits{};
  std::array<HWND, 4> FLabels{};
};

// Runs during WM_INITDIALOG. The controls have to be created before the loops below can fill them,
// because those loops go through the handles kept in FEdits and FLabels.
void ActionDialog::Build(HWND dialog) {
  FormLayout layout = LayoutOf(FForm.Kind);
  // Replaces the design caption that EditActionDialog passed to ShowModal for the empty template.
  SetWindowTextA(dialog, kRuntimeCaption);
  SetClientSize(dialog, layout.ClientWidth, layout.ClientHeight);
  BuildTopPart(dialog);
  if (FForm.Kind == FormKind::Form2) BuildValueField(dialog);
  if (FForm.Kind == FormKind::Form5) BuildValuePanel(dialog);
  AddControl(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, layout.Cancel.X, layout.Cancel.Y,
             kButtonWidth, kButtonHeight);
  AddControl(dialog, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, layout.Ok.X, layout.Ok.Y, kButtonWidth,
             kButtonHeight);
  // The template held no controls, so the dialog is told here which button the Enter key presses.
  SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
  // Slots without a control stay null and are skipped, as is a field whose creation failed.
  for (size_t i = 0; i < FTexts.size() && i < FEdits.size(); ++i)
    if (FEdits[i]) SetWindowTextA(FEdits[i], FTexts[i].c_str());
  // Overwrites the placeholder captions with the action's own. Labels[0] belongs to the first
  // value field, not to the object field, so for action 3 "Storage File" stands beside FEdits[1].
  for (size_t i = 0; i < FForm.Labels.size() && i < FLabels.size(); ++i)
    if (FLabels[i]) SetWindowTextA(FLabels[i], FForm.Labels[i].c_str());
  // Overrides the height that SetClientSize derived from the layout. It has to come before
  // CenterOnScreen, which measures the final outer size.
  if (FForm.ShortHeight) SetWindowHeight(dialog, 180);
  CenterOnScreen(dialog);
}

void ActionDialog::BuildTopPart(HWND dialog) {
  // The label comes just before the field in the tab order, so that its
  // accelerator moves the focus into the field.
  AddControl(dialog, "STATIC", "&Rectangle Object to Attach Control:", SS_LEFT, ids::ObjectLabel, 4, 8, 300, 13);
  FEdits[0] = AddControl(dialog, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, ids::Edit1, 4, 26, 395, 21,
                         WS_EX_CLIENTEDGE);
  // Has no WS_TABSTOP, so the tab key passes it by. BS_OWNERDRAW makes the dialog receive
  // WM_DRAWITEM, which ends up in DrawSpeedButton.
  HWND speed = AddControl(dialog, "BUTTON", "", BS_OWNERDRAW, ids::SpeedButton1, 404, 26, 23, 22);
  AddHint(dialog, speed);
  AddControl(dialog, "STATIC", "", SS_OWNERDRAW, ids::NotePicture, 4, 52, 37, 39);
  AddControl(dialog, "STATIC", kNote, SS_LEFT, ids::NoteText, 46, 52, 381, 49);
}

void ActionDialog::BuildValueField(HWND dialog) {
  FLabels[0] = AddControl(dialog, "STATIC", "VariableName:", SS_LEFT, ids::lab1, 4, 112, 150, 13);
  FEdits[1] = AddControl(dialog, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, ids::Edit2, 158, 108, 269, 21,
                         WS_EX_CLIENTEDGE);
}

void ActionDialog::BuildValuePanel(HWND dialog) {
  // A borderless container; WS_EX_CONTROLPARENT lets the tab key and the
  // accelerators reach the fields inside it.
  HWND panel = AddControl(dialog, "STATIC", "", WS_CLIPCHILDREN, ids::Panel, 6, 104, 421, 121, WS_EX_CONTROLPARENT);
  static constexpr std::array<const char*, 4> kDesigned{"Title 1", "Title 2:", "Title 3:", "Title 4:"};
  static constexpr std::array<int, 4> kLabelY{7, 37, 65, 92};
  static constexpr std::array<int, 4> kFieldY{4, 33, 61, 88};
  // Edits are stored one slot further on than labels because FEdits[0] is the object field. For i
  // = 2 the label is lab3 at y 65, and the field is Edit4 at y 61, kept in FEdits[3].
  for (int i = 0; i < 4; ++i) {
    FLabels[i] = AddControl(panel, "STATIC", kDesigned[i], SS_LEFT, ids::lab1 + i, 4, kLabelY[i], 81, 13);
    FEdits[i + 1] = AddControl(panel, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, ids::Edit2 + i, 86,
                               kFieldY[i], 331, 21, WS_EX_CLIENTEDGE);
  }
}

void ActionDialog::AddHint(HWND dialog, HWND button) {
  // Registers the tooltip window class, without which the creation below would fail.
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_BAR_CLASSES};
  InitCommonControlsEx(&init);
  // Owned by the dialog, so it goes when the dialog is destroyed.
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, ModuleInstance(), nullptr);
  // The hint is optional: without it the dialog still works.
  if (tip == nullptr) return;
  TOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;  // understood by every version of the control
  // TTF_IDISHWND says that uId holds a window handle. TTF_SUBCLASS lets the tooltip watch the
  // button's mouse messages itself, so the dialog need not relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  tool.lpszText = const_cast<char*>(kSelectHint);
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

bool ActionDialog::Command(HWND dialog, int id, int code) {
  switch (id) {
    case IDOK:
      // The edit controls are gone once ShowModal returns, so their contents are saved now for
      // Texts.
      for (size_t i = 0; i < FTexts.size(); ++i) FTexts[i] = ControlText(FEdits[i]);
      Close(dialog, IDOK);
      return true;
    case ids::SpeedButton1:
      if (code == BN_CLICKED) SelectAnObject();
      // Other notifications from the button also count as handled, but only a click opens the
      // picker.
      return true;
    default:
      // Cancel, Escape and the close box are answered by the base class, and FTexts keeps its
      // initial values.
      return ModalDialog::Command(dialog, id, code);
  }
}

// The host lets the author pick an object; its answer replaces the field
// only when the host says it chose one.
void ActionDialog::SelectAnObject() {
  if (!FOps.PickObject) return;
  // Owns the host-allocated text for the length of the request. The destructor releases it through
  // Ops.Free on every way out, including an exception from Assign or PickObject.
  struct HostText {
    const HostTextOps& Ops;
    char* Text = nullptr;
    ~HostText() { Ops.Free(&Text); }
  } request{FOps};
  // The request starts with the name now in the field, so the host receives the current choice.
  FOps.Assign(&request.Text, ControlText(FEdits[0]));
  if (FOps.PickObject(&request.Text)) SetWindowTextA(FEdits[0], request.Text ? request.Text : "");
  // Clicking the button took the focus, so it goes back to the field whether or not an object was
  // chosen.
  SetFocus(FEdits[0]);
}

bool ActionDialog::DrawItem(const DRAWITEMSTRUCT& item) {
  if (item.CtlID == ids::NotePicture) {
    // The picture does not cover its whole rectangle, so the background is painted first.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    DrawObjectPicture(item.hDC, item.rcItem);
    return true;
  }
  if (item.CtlID == ids::SpeedButton1) {
    DrawSpeedButton(item);
    return true;
  }
  return false;
}

// A flat button: the picture on the face colour, with a sunken edge only while
// it is pressed.
void ActionDialog::DrawSpeedButton(const DRAWITEMSTRUCT& item) {
  RECT r = item.rcItem;
  FillRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  bool pressed = (item.itemState & ODS_SELECTED) != 0;
  // A pressed button moves its picture one pixel right and down. In the 23 x 22 button the centre
  // is 11,11 and the picture spans 3 to 19 both ways; pressed, it spans 4 to 20.
  int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
  RECT picture{cx - 8, cy - 8, cx + 8, cy + 8};
  DrawPickPicture(item.hDC, picture);
  if (pressed) DrawEdge(item.hDC, &r, BDR_SUNKENOUTER, BF_RECT);
}

}  // namespace

bool EditActionDialog(int32_t actionId, char** params, const HostTextOps& ops) {
  std::optional<ActionForm> form = FormForAction(actionId);
  if (!form || params == nullptr || !ops.Assign || !ops.Free) return false;
  int count = FieldCount(form->Kind);
  std::vector<std::string> texts;
  // A null parameter is shown as an empty field.
  for (int i = 0; i < count; ++i) texts.emplace_back(params[i] ? params[i] : "");
  ActionDialog dialog(std::move(*form), std::move(texts), ops);
  // Both Cancel and the 0 that ShowModal gives when the dialog could not be shown end here, before
  // anything is written.
  if (dialog.ShowModal(GetActiveWindow(), kDesignCaption) != IDOK) return false;
  // Entries are replaced one by one, so if Assign throws, the earlier ones already hold their new
  // text.
  for (int i = 0; i < count; ++i) ops.Assign(&params[i], dialog.Texts()[i]);
  return true;
}

}  // namespace pictavo::dialogs
