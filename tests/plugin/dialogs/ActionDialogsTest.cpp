// The action property dialogs, opened as nbEditAction opens them and driven
// from a second thread: layout, prefilled fields, OK, Cancel and the host's
// object picker.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "plugin/dialogs/ActionDialogs.h"
#include "plugin/dialogs/DialogIds.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/plugin/dialogs/HostTexts.h"

namespace pictavo::testing {
namespace {

namespace ids = dialogs::ids;
using dialogs::EditActionDialog;

constexpr char kCaption[] = "Plugin Properties";

// The texts are in parameter order, so index 0 belongs in Edit1 and index 4 in Edit5. They all
// differ, which makes a swapped field show up.
std::vector<std::optional<std::string>> FiveTexts() { return {"Rect1", "pics.pst", "pw", "2", "photo.jpg"}; }

// Opens action id's dialog on the block and lets drive work on it.
bool Edit(int32_t id, ParamBlock& params, const dialogs::HostTextOps& ops, const std::function<void(HWND)>& drive,
          bool* found = nullptr) {
  // Written on the test thread when the modal call returns, before RunWithDialog joins the driver,
  // so it is final by the return below.
  bool result = false;
  RunWithDialog(kCaption, [&] { result = EditActionDialog(id, params.Get(), ops); }, drive, found);
  return result;
}

// GetDlgItem finds direct children only, and some forms keep their value fields on a panel while
// others put them straight on the dialog. The panel is tried first, then the dialog; null means
// the form has no such control, which the tests use to prove a field is absent.
HWND Field(HWND dialog, int id) {
  HWND panel = GetDlgItem(dialog, ids::Panel);
  HWND inPanel = panel ? GetDlgItem(panel, id) : nullptr;
  return inPanel ? inPanel : GetDlgItem(dialog, id);
}

// Tooltips are top-level windows rather than children of the dialog, so every tooltip window on
// the desktop is walked, each search resuming after the previous hit, until one owned by this
// dialog turns up. Its text for the tool is returned, or a marker that no real hint equals.
std::string HintOf(HWND dialog, HWND tool) {
  for (HWND tip = nullptr; (tip = FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr));) {
    if (GetWindow(tip, GW_OWNER) != dialog) continue;
    char text[128] = {};
    TOOLINFOA info{};
    // The size tells the control which layout of the structure it receives; the V2 layout is also
    // understood by the common controls before version 6.
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = dialog;
    // A tool is identified by the pair hwnd and uId, so this lookup works only for a tool
    // registered with its own window handle as the id.
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&info));
    return text;
  }
  return "<no tooltip>";
}

// One form's expected geometry, in client pixels. A Client.cy of 0 marks the form that is checked
// by its outer height instead, because its client height varies with the caption and border sizes
// of the system.
struct FormCase {
  int32_t Id;
  SIZE Client;       // client size; for Clear the height follows from the outer height 180
  Box Cancel, Ok;
};

// The shared top part and the buttons, on each of the three forms.
TEST(ActionDialogs, EveryFormHasItsDesignedLayout) {
  const FormCase cases[] = {
      {10, {433, 0}, {5, 114, 65, 25}, {363, 116, 65, 25}},
      {1, {433, 175}, {5, 139, 65, 25}, {363, 139, 65, 25}},
      {3, {433, 270}, {5, 238, 65, 25}, {363, 238, 65, 25}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Id));
    HostTextLog log;
    // A fresh block for each form keeps one action's result from reaching the next.
    ParamBlock params(FiveTexts());
    ActiveWindow owner;
    bool found = false;
    Edit(c.Id, params, log.Ops(), [&](HWND d) {
      SIZE client = ClientSize(d);
      RECT outer;
      GetWindowRect(d, &outer);
      EXPECT_EQ(client.cx, c.Client.cx);
      if (c.Client.cy) {
        EXPECT_EQ(client.cy, c.Client.cy);
      } else {
        EXPECT_EQ(outer.bottom - outer.top, 180);
      }
      EXPECT_EQ(GetWindow(d, GW_OWNER), owner.Get());
      EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
      EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
      EXPECT_EQ(TextOf(GetDlgItem(d, ids::ObjectLabel)), "&Rectangle Object to Attach Control:");
      EXPECT_EQ(BoxOf(GetDlgItem(d, ids::ObjectLabel)).X, 4);
      EXPECT_EQ(BoxOf(GetDlgItem(d, ids::ObjectLabel)).Y, 8);
      EXPECT_EQ(BoxOf(GetDlgItem(d, ids::Edit1)), (Box{4, 26, 395, 21}));
      EXPECT_EQ(BoxOf(GetDlgItem(d, ids::SpeedButton1)), (Box{404, 26, 23, 22}));
      EXPECT_EQ(HintOf(d, GetDlgItem(d, ids::SpeedButton1)), "Select an Object");
      EXPECT_EQ(BoxOf(GetDlgItem(d, ids::NotePicture)), (Box{4, 52, 37, 39}));
      EXPECT_EQ(BoxOf(GetDlgItem(d, ids::NoteText)), (Box{46, 52, 381, 49}));
      EXPECT_EQ(TextOf(GetDlgItem(d, ids::NoteText)),
                "The object specified here must be of type Rectangle. Attaching controls to other types of objects "
                "is not recommended. This action requires NeoBook version 4.0.9 or higher.");
      EXPECT_EQ(TextOf(GetDlgItem(d, IDCANCEL)), "Cancel");
      EXPECT_EQ(TextOf(GetDlgItem(d, IDOK)), "OK");
      EXPECT_EQ(BoxOf(GetDlgItem(d, IDCANCEL)), c.Cancel);
      EXPECT_EQ(BoxOf(GetDlgItem(d, IDOK)), c.Ok);
      // Ends the modal loop on the test thread; without it the form would stay open until
      // RunWithDialog's fallback cancelled it.
      Click(GetDlgItem(d, IDCANCEL));
    }, &found);
    // The layout checks run inside the driver, so they count only if the dialog was really found.
    EXPECT_TRUE(found);
  }
}

// Covers both arrangements: action 7 has its value field directly on the dialog, action 5 has four
// fields on a panel, whose boxes are therefore relative to the panel and not to the dialog.
TEST(ActionDialogs, ValueFieldsSitWhereTheFormsPlaceThem) {
  HostTextLog log;
  ParamBlock params(FiveTexts());
  Edit(7, params, log.Ops(), [](HWND d) {
    EXPECT_EQ(BoxOf(GetDlgItem(d, ids::lab1)).X, 4);
    EXPECT_EQ(BoxOf(GetDlgItem(d, ids::lab1)).Y, 112);
    EXPECT_EQ(BoxOf(GetDlgItem(d, ids::Edit2)), (Box{158, 108, 269, 21}));
    Click(GetDlgItem(d, IDCANCEL));
  });
  Edit(5, params, log.Ops(), [](HWND d) {
    HWND panel = GetDlgItem(d, ids::Panel);
    // A failed ASSERT leaves only this lambda. RunWithDialog then cancels the dialog, so the test
    // thread still gets out of the modal loop.
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(BoxOf(panel), (Box{6, 104, 421, 121}));
    EXPECT_EQ(GetWindowLongA(panel, GWL_STYLE) & WS_BORDER, 0);
    const int labelY[] = {7, 37, 65, 92}, fieldY[] = {4, 33, 61, 88};
    for (int i = 0; i < 4; ++i) {
      // Relies on consecutive control ids: i = 3 reaches the fourth label at lab1 + 3 and the
      // fourth field at Edit2 + 3, which is Edit5.
      HWND label = GetDlgItem(panel, ids::lab1 + i), field = GetDlgItem(panel, ids::Edit2 + i);
      ASSERT_NE(label, nullptr);
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(BoxOf(label).X, 4);
      EXPECT_EQ(BoxOf(label).Y, labelY[i]);
      EXPECT_EQ(BoxOf(field), (Box{86, fieldY[i], 331, 21}));
    }
    Click(GetDlgItem(d, IDCANCEL));
  });
}

// What one action's form must show. Fields counts Edit1, whose label is shared by all the forms,
// so Labels has one entry fewer: action 3 has five fields and four labels.
struct FillCase {
  int32_t Id;
  int Fields;
  std::vector<std::string> Labels;  // lab1, lab2, ...
};

// Each action's fields carry its parameters and its labels; Cancel then
// leaves the block exactly as it was.
TEST(ActionDialogs, FieldsShowTheParametersAndCancelChangesNothing) {
  const std::vector<FillCase> cases = {
      {1, 2, {"VariableName"}},
      {3, 5, {"Storage File", "Password", "Compression", "ImageFileName"}},
      {5, 5, {"Filename", "Password", "Compression", "Variable"}},
      {6, 2, {"Value"}},
      {7, 2, {"Value"}},
      {8, 2, {"Value"}},
      {9, 2, {"Value"}},
      {10, 1, {}},
  };
  const int fieldIds[] = {ids::Edit1, ids::Edit2, ids::Edit3, ids::Edit4, ids::Edit5};
  for (const FillCase& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Id));
    HostTextLog log;
    ParamBlock params(FiveTexts());
    // A copy of the pointers, not of the texts. Comparing it afterwards also catches a text that
    // was replaced by an equal one in a new block.
    const std::vector<char*> before = params.Pointers();
    bool result = Edit(c.Id, params, log.Ops(), [&](HWND d) {
      for (int i = 0; i < 5; ++i) {
        HWND field = Field(d, fieldIds[i]);
        if (i < c.Fields) {
          EXPECT_EQ(TextOf(field), *FiveTexts()[i]);
        } else {
          // Fields beyond the action's parameters must not exist at all, not merely be empty:
          // action 10 has only Edit1, so Edit2 to Edit5 are all looked up and must be null.
          EXPECT_EQ(field, nullptr);
        }
      }
      for (size_t i = 0; i < c.Labels.size(); ++i)
        EXPECT_EQ(TextOf(Field(d, ids::lab1 + static_cast<int>(i))), c.Labels[i]);
      if (c.Labels.empty()) {
        EXPECT_EQ(Field(d, ids::lab1), nullptr);
      }
      // Gives Cancel something to discard; with untouched fields a wrong write-back could leave
      // the same text behind.
      Type(GetDlgItem(d, ids::Edit1), "typed but cancelled");
      Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(params.Pointers(), before);
    EXPECT_EQ(params.Text(0), "Rect1");
    EXPECT_EQ(log.Assigned, 0);
  }
}

// Escape and the close box cancel like the Cancel button.
TEST(ActionDialogs, EscapeAndCloseBoxCancel) {
  // Each way posts its message and returns before the dialog has handled it, so the caller has to
  // wait for the result.
  const std::function<void(HWND)> ways[] = {
      [](HWND d) { PressKey(GetDlgItem(d, ids::Edit1), VK_ESCAPE); },
      [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); },
  };
  for (const auto& cancel : ways) {
    HostTextLog log;
    ParamBlock params(FiveTexts());
    const std::vector<char*> before = params.Pointers();
    bool found = false;
    EXPECT_FALSE(Edit(1, params, log.Ops(), [&](HWND d) {
      Type(GetDlgItem(d, ids::Edit1), "x");
      cancel(d);
      // Proves that the key or close message itself closed the dialog. Without it, RunWithDialog's
      // own fallback cancel could end a dialog that had ignored the message, and the checks after
      // it would still pass.
      EXPECT_TRUE(WaitUntilGone(d));
    }, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(params.Pointers(), before);
    EXPECT_EQ(log.Assigned, 0);
  }
}

// A null parameter is shown as an empty field, and OK writes every field back whether or not it
// was edited. Parameters 0 and 2 therefore change from null pointers to allocated empty texts, and
// Assign runs five times.
TEST(ActionDialogs, LoadWithNullFirstAndThirdParametersWritesFiveTextsOnOk) {
  HostTextLog log;
  ParamBlock params({std::nullopt, "pics.pst", std::nullopt, "2", "photo.jpg"});
  bool result = Edit(3, params, log.Ops(), [](HWND d) {
    EXPECT_EQ(TextOf(GetDlgItem(d, ids::Edit1)), "");
    EXPECT_EQ(TextOf(Field(d, ids::Edit3)), "");
    EXPECT_EQ(TextOf(Field(d, ids::Edit2)), "pics.pst");
    Click(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(log.Assigned, 5);
  // Text gives "<null>" for a null pointer, so these checks separate an empty text from a missing
  // one before the contents are compared.
  ASSERT_NE(params.Pointers()[0], nullptr);
  ASSERT_NE(params.Pointers()[2], nullptr);
  const std::vector<std::string> expected = {"", "pics.pst", "", "2", "photo.jpg"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(params.Text(i), expected[i]);
}

// Typed texts reach the block in parameter order; Enter in a field is OK.
TEST(ActionDialogs, OkWritesTheTypedTextsBack) {
  // Edit1, Edit3 and Edit5 are changed and the other two left alone, so the expected list shows
  // edited, emptied and untouched fields each landing at its own index.
  HostTextLog log;
  ParamBlock params(FiveTexts());
  bool result = Edit(5, params, log.Ops(), [](HWND d) {
    Type(GetDlgItem(d, ids::Edit1), "Rectangle2");
    Type(Field(d, ids::Edit3), "");
    Type(Field(d, ids::Edit5), "[FileList]");
    // The key is posted to the field, not to the button, so the dialog's keyboard handling has to
    // turn Enter into OK.
    PressKey(Field(d, ids::Edit5), VK_RETURN);
    EXPECT_TRUE(WaitUntilGone(d));
  });
  EXPECT_TRUE(result);
  const std::vector<std::string> expected = {"Rectangle2", "pics.pst", "", "2", "[FileList]"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(params.Text(i), expected[i]);
  // The block's first texts came from NewHostText and were never in Live. Five entries therefore
  // mean that each parameter now holds a block from Assign and that no temporary text is left
  // over.
  EXPECT_EQ(log.Live.size(), 5u);
}

// EditActionDialog is called directly here, with no driver thread, because it must return false at
// once. A dialog that did open would have nobody to close it and would hold the test in its modal
// loop.
TEST(ActionDialogs, IdsWithoutADialogShowNothing) {
  HostTextLog log;
  ParamBlock params(FiveTexts());
  for (int32_t id : {0, 2, 4, 11, -1}) {
    // A new counter for each id starts again from zero, so a window is blamed on the id that
    // created it.
    WindowCreationCounter created;
    EXPECT_FALSE(EditActionDialog(id, params.Get(), log.Ops())) << id;
    EXPECT_EQ(created.Count(), 0) << id;
  }
  WindowCreationCounter created;
  EXPECT_FALSE(EditActionDialog(3, nullptr, log.Ops()));
  // Action 3 does have a dialog, so these two calls fail because of the missing block and the
  // empty routines, not because of the id.
  EXPECT_FALSE(EditActionDialog(3, params.Get(), dialogs::HostTextOps{}));
  EXPECT_EQ(created.Count(), 0);
  EXPECT_EQ(log.Assigned, 0);
}

TEST(ActionDialogs, RectangleLabelAcceleratorFocusesTheObjectField) {
  HostTextLog log;
  ParamBlock params(FiveTexts());
  Edit(3, params, log.Ops(), [](HWND d) {
    HWND field = Field(d, ids::Edit4);
    // With lParam TRUE, wParam is the handle of the control to focus. The message has the dialog's
    // own thread move the focus, and moving it off Edit1 first is what makes the accelerator's
    // effect visible.
    SendMessageA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    EXPECT_EQ(WaitForFocus(d, field), field);
    // The letter comes from the label text "&Rectangle Object to Attach Control:". A label cannot
    // take the focus, so it passes to the next control that can, the object field.
    PressAlt(d, 'r');
    EXPECT_EQ(WaitForFocus(d, GetDlgItem(d, ids::Edit1)), GetDlgItem(d, ids::Edit1));
    Click(GetDlgItem(d, IDCANCEL));
  });
}

// One kind of host behaviour and the text that must end up in the object field. Answer has no
// effect when Registered is false, since no callback is then passed.
struct PickCase {
  const char* Name;
  bool Registered;   // the host gave an interface-access callback
  bool Answer;       // what it answers to request 8
  const char* Expected;
};

// "Select an Object" hands the typed name to the host and takes the host's
// text only when the host answers true; the request text is always freed.
TEST(ActionDialogs, SelectAnObjectTakesTheHostsChoiceOnlyWhenItAnswersTrue) {
  const PickCase cases[] = {
      {"host picks", true, true, "Picked"},
      {"host declines", true, false, "Typed"},
      {"no callback", false, false, "Typed"},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HostTextLog log;
    ParamBlock params(FiveTexts());
    int requests = 0;
    std::string entry;
    // Runs on the test thread while the driver waits inside Click, so requests and entry are
    // written before the driver goes on. It records the text it was given before replacing it.
    auto pick = [&](char** text) {
      ++requests;
      entry = *text ? *text : "<null>";
      // The host rewrites the text either way; only true makes it count.
      log.Ops().Assign(text, c.Answer ? "Picked" : "Ignored");
      return c.Answer;
    };
    // Both branches have to become a std::function; the empty one stands for a host that offers no
    // object picker.
    bool result = Edit(1, params, log.Ops(c.Registered ? pick : std::function<bool(char**)>{}), [&](HWND d) {
      Type(GetDlgItem(d, ids::Edit1), "Typed");
      Click(GetDlgItem(d, ids::SpeedButton1));
      // Can be read straight after Click, because the click is sent and has been handled by the
      // time it returns.
      EXPECT_EQ(TextOf(GetDlgItem(d, ids::Edit1)), c.Expected);
      Click(GetDlgItem(d, IDOK));
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(params.Text(0), c.Expected);
    EXPECT_EQ(requests, c.Registered ? 1 : 0);
    if (c.Registered) {
      // The host must receive what the user typed, not the parameter's stored "Rect1".
      EXPECT_EQ(entry, "Typed");
    }
    // Only the two written-back parameters remain alive.
    EXPECT_EQ(log.Live.size(), 2u);
  }
}

}  // namespace
}  // namespace pictavo::testing
