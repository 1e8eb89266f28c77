// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What an abnormal end (a signal that ends the program, an uncaught
// exception, abort) must still do, kept where a signal handler can reach
// it: the signals that end the program, so that a step that must not be
// cut in two can hold them back, and the one file such an end removes.

#include <signal.h>

// Adds every signal whose default action ends or stops the program and
// that may wait for the program's own flow (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGPIPE, SIGPOLL, SIGPWR, SIGSTKFLT, the real-time signals and SIGTSTP)
// to set: the terminal session's own list, which its handlers take.
void AddEndingSignals(sigset_t* set);

// Adds the signals of a fault of the program's own (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS), which can never be held back.
void AddFaultSignals(sigset_t* set);

// Names the file an abnormal end removes (a new file not yet in place), or
// none with nullptr. The name is copied; one longer than a path may be is
// not kept.
void RemoveOnAbnormalEnd(const char* path);

// Removes that file, if any; safe inside a signal handler.
void RemoveFileOfAbnormalEnd();
