/*
 * Draws the list of drop-file types once, then takes keys until Esc, redrawing the marks before
 * each key. The chosen row is held in editor.Selection, counted from 1, and each choice goes
 * straight into config.BbsType, from which the next pass works out the marks again.
 */
#include "editor.h"

#include "key_codes.h"

namespace {
constexpr int kFirstRow = 6;
constexpr int kDescriptionColumn = 22;
constexpr int kRowCount = static_cast<int>(DropFileTypes.size());
}  // namespace

void SelectDropFileType(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine("[select drop-file type]");
  console.SetTextColour(colour_role::kText);
  for (int i = 1; i <= kRowCount; ++i) {
    const DropFileType& type = DropFileTypes[i - 1];
    console.MoveCursor(1, kFirstRow - 1 + i);
    // 64 + i turns the row number into its letter: row 1 gives 65, 'A', which the key loop turns
    // back into 1.
    console.WriteLine("[ ] (" + std::string(1, static_cast<char>(64 + i)) + ") " +
                      std::string(type.Code));
    console.MoveCursor(kDescriptionColumn, kFirstRow - 1 + i);
    console.WriteLine(type.Description);
  }

  // A hand-edited type that is none of the codes marks no row, and stays
  // as it is until a letter or a cursor key picks one.
  bool row_chosen = false;
  editor.Selection = 0;
  do {
    console.SetTextColour(colour_role::kMark);
    for (int i = 1; i <= kRowCount; ++i) {
      const bool marked = DropFileTypes[i - 1].Code == config.BbsType;
      WriteMark(console, kFirstRow - 1 + i, marked);
      if (marked) {
        editor.Selection = static_cast<int16_t>(i);
        row_chosen = true;
      }
    }
    ReadCommandKey(editor);
    if (editor.LastKey >= 'A' && editor.LastKey <= 'K') {
      editor.Selection = static_cast<int16_t>(editor.LastKey - 'A' + 1);
      row_chosen = true;
    }
    // The second read comes after the letter test, so a scan code that equals a letter's number is
    // not taken for that letter.
    if (editor.LastKey == key::kExtended) {
      ReadCommandKey(editor);
      if (editor.LastKey == key::kUp) --editor.Selection, row_chosen = true;
      if (editor.LastKey == key::kDown) ++editor.Selection, row_chosen = true;
    }
    if (row_chosen) {
      // The rows wrap round: Up from row 1 gives 0 and lands on the last row. With no row marked
      // Selection is 0, so Down picks row 1 and Up, at -1, the last.
      if (editor.Selection <= 0) editor.Selection = kRowCount;
      if (editor.Selection > kRowCount) editor.Selection = 1;
      config.BbsType = std::string(DropFileTypes[editor.Selection - 1].Code);
    }
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = 1;
}
