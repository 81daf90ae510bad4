// Control ids of the plug-in's dialogs, so that a host (or a test) driving a
// dialog finds each control by the name it has in the form design. OK and
// Cancel are IDOK (modal result 1) and IDCANCEL (modal result 2).
#pragma once

namespace pictavo::dialogs::ids {

enum : int {
  // The property forms' shared top part.
  ObjectLabel = 1001,
  Edit1 = 1002,
  SpeedButton1 = 1003,
  NotePicture = 1004,
  NoteText = 1005,
  // The value fields and their labels (TEditForm2: lab1 and Edit2; TEditForm5:
  // all of them, inside Panel).
  Panel = 1010,
  lab1 = 1011,
  lab2 = 1012,
  lab3 = 1013,
  LAB4 = 1014,
  Edit2 = 1022,
  Edit3 = 1023,
  Edit4 = 1024,
  Edit5 = 1025,
  // The About dialog's ids (1101 on) are in ui/AboutDialog.h.
};

}  // namespace pictavo::dialogs::ids
