// The terminal's private messages. Worker threads only post; the window thread handles them.
#pragma once

#include <cstdint>
#include <string>

namespace kivra {

enum class UserMessage : int {
  DataArrived = 1176,
  HostResolved = 1178,
  ScriptStep = 1179,
  OpenConnection = 1180,
  StartSend = 1181,
  StartReceive = 1182,
  SendBatch = 1183,
  ShowError = 1184,
};

// Message 1035: a status indication ("Local", "Done", "Log Printing") for the window to show.
inline constexpr int kStatusIndication = 1035;

// Posts a message to the window thread. Safe to call from any thread.
class Poster {
 public:
  virtual ~Poster() = default;
  virtual void post(UserMessage message, intptr_t wparam = 0, intptr_t lparam = 0) = 0;
  // UM_SHOW_ERROR: the text is copied, so the sender's buffer may go away at once.
  virtual void post_error_text(std::u16string text) = 0;
};

}  // namespace kivra
