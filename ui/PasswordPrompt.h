// The password prompt of the front ends: a modal text-input dialog (caption,
// one line of prompt, a masked field, OK and Cancel) built on the dialog
// frame and owned by the window that is active when it is asked. The storage
// stack has no user interface of its own; a front end that opens storages
// hands FilePasswordEvent to the file system's OnPassword, and the file
// system asks through it for the password of a stored file that has one.
// The field takes every character typed (a Unicode control); the password
// comes back in the code page of the Env's stored names, as the plug-in is
// given passwords, and one with a character that code page cannot hold is
// refused in a message box while the prompt stays open.
#pragma once

#include <string>

#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::dialogs {

// True when the user confirmed; password then holds the text entered (the
// copies the dialog made are wiped). The field starts with the password
// passed in; after Cancel, Escape or the close box password is unchanged.
// A note (a reminder of the password, say) stands above the prompt when
// given; without one the prompt keeps its own layout.
bool PromptForPassword(const std::string& caption, const std::string& prompt, std::string& password,
                       const std::string& note = {});

// The prompt for the password of the stored file fileName: caption
// "Password for " and the name in double quotation marks (inner ones
// doubled), prompt "Enter password: ".
bool AskFilePassword(const std::string& fileName, std::string& password);

// An OnPassword event that asks with AskFilePassword; Cancel is set when the
// prompt is dismissed.
TSingleFileSystem::TPasswordEvent FilePasswordEvent();

}  // namespace pictavo::dialogs
