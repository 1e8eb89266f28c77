// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Ctrl-Z as any terminal program takes it, for both terminal back ends.

// Stops the whole foreground process group, as the terminal itself does on
// Ctrl-Z, so that the shell that started us sees a stopped job; returns once
// the group is continued, with on_signal handling SIGTSTP again. The caller
// gives the terminal back before and takes it again after.
void StopAsCtrlZ(void (*on_signal)(int));
