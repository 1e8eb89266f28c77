#include "screen_basics.h"

#include "key_codes.h"

void StartScreen(Console& console, std::string_view title) {
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine(title);
  console.SetTextColour(colour_role::kText);
}

uint8_t ReadCommandKey(Editor& editor) {
  editor.LastKey = UpperKey(editor.console.GetKey());
  return editor.LastKey;
}

void WriteMark(Console& console, int row, bool marked) {
  console.MoveCursor(2, row);
  console.WriteLine(marked ? CheckMark : static_cast<uint8_t>(' '));
}
