// The user screen's script words: how their arguments are read and what each does to the screen.
// Closing parentheses are optional; text arguments are a string literal or a bare word; command
// texts are taken raw, up to the ")" that closes the argument list.
#pragma once

#include "app/messages.h"
#include "app/user_screen_subsystem.h"
#include "interp/script_extensions.h"

namespace busprobe {

class TrafficDisplay;

struct UserScreenWordParts {
  UserScreenSession& session;
  // ClearScreen's other modes: the received- and transmitted-frames lists, the messages window.
  TrafficDisplay& traffic;
  MessageLog& messages;
};

void RegisterUserScreenWords(ScriptExtensions& table, UserScreenWordParts parts);

}  // namespace busprobe
