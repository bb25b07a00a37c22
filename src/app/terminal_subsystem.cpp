#include "app/terminal_subsystem.h"

#include <iterator>
#include <memory>

#include "app/command_line.h"
#include "interp/expression.h"
#include "interp/script_lex.h"
#include "interp/script_program.h"
#include "tools/terminal_dump.h"

namespace busprobe {

namespace {

const CommandLineOption kTerminalOptions[] = {
    {"--terminal-screen", "FILE", true,
     "keep the text terminal open from start-up (its TerminalWindow settings)\n"
     "and write its screen, cursor and colours into FILE at shutdown",
     nullptr},
};

// The text of TerminalType: a quoted text read as it stands (its escapes are the terminal's
// typing notation, not the language's), or a string expression.
bool ReadTypedText(ScriptProgram& p, ScriptCursor& c, std::string& out) {
  lex::skipBlanks(c);
  if (c.peek() == '"') {
    ++c.pos;
    while (!c.atEnd() && !lex::isControl(c.peek()) && c.peek() != '"') {
      // \" stays an escape for the typing notation, and must not end the text here.
      if (c.peek() == '\\' && c.peek(1) != '\0') out.push_back(c.text[c.pos++]);
      out.push_back(c.text[c.pos++]);
    }
    return lex::consume(c, "\"");
  }
  const ScriptValue v = p.evaluator().evaluate(c);
  if (c.error != 0 || v.type != kTypeString) return false;
  out.assign(v.text());
  return true;
}

}  // namespace

TerminalSubsystem::TerminalSubsystem(SubsystemContext& c)
    : messages_(c.messages),
      notify_(c.notify),
      terminal_(c.clock, [transmit = c.transmit](CanFrame& frame) { return transmit(frame, 0); }) {
  terminal_.setTranslator(&c.translator);
  c.services.provide(*this);
  c.consumers.install(FrameConsumerSlot::kTerminal,
                      [this](const CanFrame& frame) { terminal_.onFrame(frame); });
  c.tickSteps.install(TickSlot::kTerminal, [this](const TickContext&) {
    if (terminal_.tick()) notify_.changed(UiTopic::kTerminal);
  });
  registerScriptWords(c.scriptWords);
}

void TerminalSubsystem::registerScriptWords(ScriptExtensions& words) {
  // TerminalType("text") or TerminalType(expression): types into the text terminal as the keyboard
  // would, through the transmit options and the emulation's keys (opening the terminal when it is
  // not). The text's escapes name the control keys: \r Enter, \n, \t, \b, \e ESC, \\, \", \xHH,
  // \^C (Ctrl-C), \{Up} \{Down} \{Left} \{Right} \{F1}..\{F12}. A CI job holds a dialogue with a
  // device's console by typing a command and waiting for the answer's frame with wcan.
  words.addCommand("TerminalType", [this](ScriptProgram& p, ScriptCursor& c) {
    lex::skipBlanks(c);
    const bool parenthesis = lex::consume(c, "(");
    std::string text;
    if (!ReadTypedText(p, c, text)) {
      p.fail(c, kErrIllegalArgument, p.translate("TerminalType needs a text"));
      return;
    }
    lex::skipBlanks(c);
    if (parenthesis && !lex::consume(c, ")")) {
      p.fail(c, kErrSyntax, p.translate("TerminalType: missing \")\""));
      return;
    }
    std::vector<TerminalKeystroke> keys;
    std::string error;
    if (!ParseTerminalTyping(text, keys, error)) {
      p.fail(c, kErrIllegalArgument, "TerminalType: " + std::string(p.translate(error)));
      return;
    }
    terminal_.open();
    terminal_.type(keys);
  });
}

void TerminalSubsystem::settings(SettingsIo& io) {
  if (io.reading()) {
    TerminalSettings s;
    ReadTerminalSettings(io.in(), s);
    terminal_.applySettings(s);
  } else {
    WriteTerminalSettings(io.out(), terminal_.settings());
  }
}

void TerminalSubsystem::shutDown() {
  // What arrived before the end is on the screen the window or the dump shows last.
  terminal_.showReceived();
  terminal_.close();
  if (dumpPath_.empty()) return;
  std::string error;
  if (WriteTerminalScreenDump(terminal_.screen(), dumpPath_, error)) return;
  messages_.PrintMessage("Cannot write the terminal screen to \"%s\": %s", dumpPath_.c_str(), error.c_str());
  dumpFailed_ = true;
}

bool TerminalSubsystem::sendTextFile(const std::string& path) {
  std::string result;
  const bool ok = terminal_.sendTextFile(path, result);
  messages_.printText(result);
  return ok;
}

void TerminalSubsystem::addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) {
  if (!commandLine.has("--terminal-screen")) return;
  const std::string path = commandLine.value("--terminal-screen");
  HeadlessJob job;
  job.name = "terminal screen";
  job.beforeStartUp = [this] {
    terminal_.open();
    return true;
  };
  dumpPath_ = path;
  job.afterShutDown = [this] { return dumpFailed_; };
  jobs.push_back(std::move(job));
}

SubsystemRow TerminalSubsystemRow() {
  return {"text terminal",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<TerminalSubsystem>(c);
          },
          kTerminalOptions, std::size(kTerminalOptions)};
}

}  // namespace busprobe
