// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The SETTINGS section of bbsconfig(1), written from the help texts, so
// that the manual page and the F1 panels say the same.

#include <string>

// The section in roff, from its ".SH SETTINGS" line to the line before
// the next section.
std::string HelpManualSection();

// The manual page with its SETTINGS section replaced by HelpManualSection,
// or put in before OPTIONS when it has none yet.
std::string WithHelpManualSection(const std::string& page);
