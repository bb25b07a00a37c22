"""The message-text collector on code written the ways the program writes it."""
import importlib.util
import os
import sys
import tempfile
import unittest

loader_spec = importlib.util.spec_from_file_location("collect_texts", os.path.join(sys.argv.pop(1), "collect-texts.py"))
collect_texts = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(collect_texts)

CODE = r'''
void Example(MessageLog& messages_, UserQuestions& ui, Captions& captions_, SettingsIo& v) {
  messages_.PrintMessage("Loaded %s from "
                         "\"%s\" .\n", a, b);   // joined across lines, escapes resolved
  messages_.PrintSdoMessage(2, "Client%d: Timeout.", n);
  app_.messages().PrintMessage(ok ? "Loaded OD \x28ok\x29" : "Cannot load OD \101", x);
  ui.askYesNo("Question title", "Really do it ?", false);
  const char* f = translator.translate("Tab\there");
  // PrintMessage("commented out");
  /* PrintCanMessage("also commented out"); */
  messages_.PrintMessage("%s", text.c_str());   // too short to be looked up
  messages_.PrintMessage(format, x);             // no literal: nothing to collect
  v.text("SectionName", "Key", value, 80, def);  // a settings visitor, not a caption
  status = captions_.text("PAUSED");
  messages_.PrintCanMessage("_Underscored text");
  messages_.PrintMessage(R"(Raw "quoted" text)");
  messages_.PrintMessage("Umlaut \xC3\xA4 and ü");
  messages_.printText("Printed as it stands");        // bypasses the translator
  messages_.printText("Cannot write \"" + path + "\"");
  messages_.printText(line);                           // data
}
'''


class CollectTexts(unittest.TestCase):
    def test_texts_found(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src", "app"))
            with open(os.path.join(root, "src", "app", "example.cpp"), "w", encoding="utf-8") as f:
                f.write(CODE)
            untranslated = {}
            found = collect_texts.collect(root, untranslated)
        self.assertEqual(sorted(untranslated), ['Cannot write "', "Printed as it stands"])
        self.assertEqual(sorted(found), sorted([
            'Loaded %s from "%s" .\n', "Client%d: Timeout.", "Loaded OD (ok)", "Cannot load OD A", "Question title",
            "Really do it ?", "Tab\there", "PAUSED", "Underscored text", 'Raw "quoted" text', "Umlaut ä and ü"]))
        self.assertEqual(found["Loaded %s from \"%s\" .\n"], ["src/app/example.cpp:3"])

    def test_missing_german_rows(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src", "app"))
            os.makedirs(os.path.join(root, "src", "i18n", "tables"))
            with open(os.path.join(root, "src", "app", "a.cpp"), "w") as f:
                f.write('m.PrintMessage("Two\\nlines");\nm.PrintMessage("French only");\nm.PrintMessage("German");\n')
            with open(os.path.join(root, "src", "i18n", "tables", "10_a.txt"), "w") as f:
                f.write(":Two\\nlines\nd:Zwei\\nZeilen\n:French only\nfr:Seulement\n:German\nde:Deutsch\n")
            have = collect_texts.german_texts(root)
            missing = [t for t in collect_texts.collect(root) if t not in have]
        self.assertEqual(missing, ["French only"])


if __name__ == "__main__":
    unittest.main()
