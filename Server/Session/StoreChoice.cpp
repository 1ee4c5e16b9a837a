// The choice is made once at the start; a keyring that fails later keeps the session in memory
// rather than in a file, so that a file is never written behind the person's back.
#include "Server/Session/StoreChoice.h"

#include "Server/Session/FileSessionStore.h"
#include "Server/Session/KeyringSessionStore.h"
#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {

std::unique_ptr<SessionKeeper> ChooseSessionKeeper(const StoreChoiceInput& input, SessionKeeper::Settings settings) {
  auto file = std::make_unique<FileSessionStore>(input.stateDirectory, input.serverName + ".session");
  auto keyring = std::make_unique<KeyringSessionStore>(input.serverName, input.issuer, input.clientId, input.callLimit);
  const std::string filePath = file->Path();
  std::unique_ptr<SessionKeeper> keeper;
  if (input.preference == "file") {
    // A keyring item of this account from before moves into the file, when the keyring answers.
    std::unique_ptr<SessionStore> previous;
    if (Keyring::BusProblem().empty()) {
      previous = std::move(keyring);
    }
    keeper =
        std::make_unique<SessionKeeper>(std::move(file), std::move(previous),
                                        "provider.json asks for the session file " + filePath, std::string(), settings);
  } else {
    std::string why;
    const bool usable = keyring->Reachable(why);
    if (input.preference == "keyring") {
      keeper =
          std::make_unique<SessionKeeper>(std::move(keyring), std::move(file), "provider.json asks for the keyring",
                                          usable ? std::string()
                                                 : "provider.json asks for the keyring, which is not usable (" + why +
                                                       "); the session is kept in memory only, never in a file",
                                          settings);
    } else if (usable) {
      keeper =
          std::make_unique<SessionKeeper>(std::move(keyring), std::move(file),
                                          "the desktop keyring (Secret Service) is available", std::string(), settings);
    } else {
      std::string noFile;
      file->Reachable(noFile);
      keeper = std::make_unique<SessionKeeper>(
          std::move(file), nullptr, "no usable Secret Service (" + why + "); the session file " + filePath + " is used",
          noFile.empty() ? std::string() : "no usable Secret Service (" + why + ") and " + noFile, settings);
    }
  }
  const StoreState state = keeper->State();
  LogLine(std::string("The session store is the ") + StoreKindName(state.kind) + ": " + state.reason + ".");
  return keeper;
}

}  // namespace QzSSO::Server
