// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The DOS error numbers the run-time error report gives, from errno.

namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;
// Turbo Pascal's "file not open for input": the console could not start.
constexpr int kFileNotOpenForInput = 105;
// Turbo Pascal's "heap overflow": memory ran out.
constexpr int kHeapOverflow = 203;
// Free Pascal's "unhandled exception": a failure nothing else names.
constexpr int kUnhandledException = 217;
}  // namespace dos_error

// The DOS number for an errno, or fallback when DOS had no match for it.
int DosErrorFor(int errno_value, int fallback);
