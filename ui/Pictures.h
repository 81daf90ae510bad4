// The dialogs' pictures, drawn with GDI in code so that the programs carry no
// image files: the About picture (a framed landscape), the form's note picture
// (a Rectangle object with its sizing handles) and the "Select an Object"
// button's picture (a pointer over a dashed object outline).
#pragma once

#include <windows.h>

namespace pictavo::dialogs {

void DrawAboutPicture(HDC dc, const RECT& area);
void DrawObjectPicture(HDC dc, const RECT& area);
void DrawPickPicture(HDC dc, const RECT& area);

}  // namespace pictavo::dialogs
