// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "dos_errors.h"

#include <cerrno>

// Turns an errno into a DOS error number by searching a constant table in order, several errnos
// sharing one number: ENOSPC, EFBIG, EIO and EDQUOT all become 101.
int DosErrorFor(int errno_value, int fallback) {
  struct Mapping {
    int errno_value;
    int dos_error;
  };
  static constexpr Mapping kTable[] = {
      {ENOENT, dos_error::kFileNotFound},
      {ENOTDIR, dos_error::kPathNotFound},
      {ENAMETOOLONG, dos_error::kPathNotFound},
      {ELOOP, dos_error::kPathNotFound},
      {EMFILE, dos_error::kTooManyOpenFiles},
      {ENFILE, dos_error::kTooManyOpenFiles},
      {EACCES, dos_error::kAccessDenied},
      {EPERM, dos_error::kAccessDenied},
      {EROFS, dos_error::kAccessDenied},
      {EISDIR, dos_error::kAccessDenied},
      {ETXTBSY, dos_error::kAccessDenied},
      {ENOSPC, dos_error::kWriteError},
      {EFBIG, dos_error::kWriteError},
      {EIO, dos_error::kWriteError},
      {EDQUOT, dos_error::kWriteError},
  };
  for (const Mapping& mapping : kTable) {
    if (mapping.errno_value == errno_value) return mapping.dos_error;
  }
  // Reached for an errno the table lacks, 0 included, so the caller decides what such a failure is
  // reported as.
  return fallback;
}
