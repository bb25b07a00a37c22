/*
 * Builds the CANopen session. One block pool backs both the local and the remote dictionary, an
 * access layer covers the local entries, a readout writes into the objects folder, and an
 * explainer names entries from the local dictionary. The SDO engine transmits, prints and
 * translates through the message log. A name resolves to a path as follows: an absolute name as
 * given, a name with a slash under the configuration directory, a bare name under the objects
 * folder. Each application of the settings also clears the explainer's trace.
 */
#include "app/canopen_session.h"

#include <sys/stat.h>

#include "canopen/od_files.h"

namespace busprobe {

// The lambdas capture this, so the readout asks the session for its folder and reports read bytes
// back to it.
CanopenSession::CanopenSession(SdoSettings& settings, const DirectorySettings& dirs, std::string configDir,
                               MessageLog& messages, Clock& clock, std::function<bool(CanFrame&)> transmit)
    : settings_(settings),
      dirs_(dirs),
      configDir_(std::move(configDir)),
      messages_(messages),
      pool_(std::make_unique<OdBlockPool>()),
      local_(*pool_),
      remote_(*pool_),
      localAccess_(local_.entries),
      readout_([this] { return objectsFolder(); }, [this](uint64_t n) { addReadoutBytes(n); }) {
  // An index and sub-index missing from the local dictionary give an empty name.
  explainer_.setEntryNameLookup([this](uint16_t index, uint8_t subIndex) -> std::string_view {
    const OdEntry* entry = local_.entries.find(index, subIndex);
    return entry ? entry->nameView() : std::string_view();
  });
  SdoEngineLinks links;
  links.transmit = std::move(transmit);
  links.message = [this](std::string_view line) { messages_.printText(line); };
  links.messagesWanted = [this] { return messages_.sdoMessages; };
  links.translator = messages_.translator();
  sdo_ = std::make_unique<SdoEngine>(settings_, localAccess_, clock, std::move(links));
  // Applied once here, so the engine already runs with the current settings before configured()
  // applies them again.
  sdo_->SdoApplySettings();
}

// With configDir_ "/etc/bp": "/x/od.eds" stays as it is, "sub/od.eds" gives "/etc/bp/sub/od.eds",
// and "od.eds" goes into the objects folder; an empty name stays empty.
std::string CanopenSession::dictionaryPath(const std::string& name) const {
  if (name.empty() || name[0] == '/') return name;
  if (name.find('/') != std::string::npos) return configDir_ + "/" + name;
  return objectsFolder() + "/" + name;
}

// An empty objects folder is the configuration directory itself.
std::string CanopenSession::objectsFolder() const {
  const std::string& folder = dirs_.objects;
  if (!folder.empty() && folder[0] == '/') return folder;
  return configDir_ + (folder.empty() ? "" : "/" + folder);
}

bool CanopenSession::loadLocalDictionary(const std::string& name, bool quietIfMissing) {
  const std::string path = dictionaryPath(name);
  struct stat st;
  // Only a quiet load skips a missing path silently; otherwise LoadDictionary runs and its problem
  // text is printed below.
  if (quietIfMissing && (path.empty() || ::lstat(path.c_str(), &st) != 0)) return false;
  DictionaryLoadOptions options;
  options.translator = messages_.translator();
  // Node ids are corrected on a copy, so the stored settings stay as they are while the loader
  // gets the corrected server node id.
  SdoSettings corrected = settings_;
  SdoCorrectNodeIds(corrected);
  options.nodeId = static_cast<uint8_t>(corrected.serverNodeId);
  std::string problem;
  const bool ok = LoadDictionary(path, local_.fileInfo, local_.deviceInfo, local_.entries, options, problem);
  if (ok) {
    local_.path = path;
    messages_.PrintMessage("Loaded CANopen OD for SDO server from \"%s\" .", path.c_str());
  }
  // A problem text is printed even when the load succeeded.
  if (!problem.empty()) messages_.PrintMessage("Problem in \"%s\" : %s .", path.c_str(), problem.c_str());
  return ok;
}

void CanopenSession::applySettings() {
  settingsChanged_ = false;
  sdo_->SdoApplySettings();
  explainer_.clearTrace();
}

void CanopenSession::applyChangedSettings() {
  if (settingsChanged_) applySettings();
}

}  // namespace busprobe
