// What the transfer commands remember between uses, and the file a person names for an XMODEM
// receive.
#pragma once

#include <memory>
#include <string>

#include "terminal/transfer/frame/transfer_view.h"
#include "terminal/transfer/transfer_io.h"

namespace kivra {

// The sender names each file (Kermit, YMODEM, ZMODEM): no file dialog, the files land in the
// download folder. XMODEM carries no name, so its receive asks for one.
bool sender_names_files(int protocol);

// Lives as long as the window.
struct TransferChoices {
  int send_protocol = kProtocolZmodem;
  int receive_protocol = kProtocolXmodem;
  std::string last_folder;  // the folder of the last file chosen in a file dialog; empty: none yet

  // Where the file dialogs open: the last folder, else the documents folder (sending) or the
  // download folder (an XMODEM receive).
  std::string send_folder() const;
  std::string receive_folder() const;
  void remember_file(const std::string& path);
};

// The file named in the Receive File dialog, created (or emptied, as the dialog's overwrite
// question allowed) like any file a person names: 0666 less the umask. Only regular files are
// taken. nullptr when it cannot be opened; `error` is then "Error opening file".
std::unique_ptr<FileSink> open_chosen_file(const std::string& path, std::string& error);

// Hands the one chosen file to an XMODEM receive, which asks for its file by an empty name.
class ChosenFileFactory final : public FileSinkFactory {
 public:
  explicit ChosenFileFactory(std::unique_ptr<FileSink> sink) : sink_(std::move(sink)) {}
  std::unique_ptr<FileSink> create(const std::string& sender_name, uint64_t announced_size,
                                   std::string& error) override;

 private:
  std::unique_ptr<FileSink> sink_;
};

}  // namespace kivra
