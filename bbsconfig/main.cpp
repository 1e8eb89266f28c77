// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// bbsconfig: the sysop's settings editor for Emberfall.
#include <signal.h>

#include <cstdio>
#include <memory>

#include "abnormal_end.h"
#include "command_line.h"
#include "door_connection.h"
#include "door_device.h"
#include "editor.h"
#include "program_end.h"
#include "terminal_device.h"

namespace {

// How the run ended is decided and the terminal or connection given back:
// a signal that comes now (a second Ctrl-C, a kill just as a save ends)
// must not turn a finished run into one killed by it.
void HoldEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  AddEndingSignals(&ending);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
}

// The editor as a BBS door. Standard output may be the caller's line, so
// every word for the caller goes through the connection and the rest to
// standard error.
int RunAsDoor(const EditorOptions& options) {
  ProgramEnd end;
  std::unique_ptr<DoorConnection> door;
  try {
    door = std::make_unique<DoorConnection>(DoorSettings{options.drop_file, options.idle_minutes});
    door->Start();
    DoorDevice device(*door);
    Console console(device);
    try {
      Editor editor{console};
      RunBbsConfig(editor);
    } catch (const ProgramEnd& caught) {
      end = caught;
    }
    // The notice, or the ^C of a break, as the screen holds it.
    if (end.exit_code == 0 || end.exit_code == 255) {
      end.last_words.clear();
      try {
        device.Show(console.Screen());
      } catch (const ProgramEnd&) {
      }
    }
  } catch (const ProgramEnd& caught) {
    end = caught;  // the drop file or the connection could not be used
  }
  HoldEndingSignals();
  if (door) door->Finish(end.exit_code, end.last_words);
  std::fputs(end.explanation.c_str(), stderr);
  return end.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit then shows as a failed write, not a killed program.
  signal(SIGXFSZ, SIG_IGN);
  ProgramEnd end;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::optional<EditorOptions> editor_options = EditorOptionsOf(arguments);
  if (!editor_options) {
    try {
      return RunCommandLine(arguments, kConfigFileName, stdout, stderr);
    } catch (const ProgramEnd& caught) {
      std::fputs(caught.last_words.c_str(), stdout);
      std::fflush(stdout);
      std::fputs(caught.explanation.c_str(), stderr);
      return caught.exit_code;
    }
  }
  if (editor_options->door) return RunAsDoor(*editor_options);
  bool on_terminal = false;
  try {
    TerminalDevice terminal(editor_options->mouse);
    on_terminal = true;
    try {
      Console console(terminal);
      Editor editor{console};
      RunBbsConfig(editor);
    } catch (const ProgramEnd& caught) {
      end = caught;
    }
    terminal.Leave();
    end.last_words = terminal.LastWordsForOutput(end.last_words);
  } catch (const ProgramEnd& caught) {
    end = caught;  // the terminal could not be taken over
  }
  HoldEndingSignals();
  if (on_terminal) {
    WriteToTerminalWithin(end.last_words);
  } else {
    std::fputs(end.last_words.c_str(), stdout);
    std::fflush(stdout);
  }
  std::fputs(end.explanation.c_str(), stderr);
  return end.exit_code;
}
