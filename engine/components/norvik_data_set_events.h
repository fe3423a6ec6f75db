// The events through which an engine dataset reports its whole-table jobs: progress of index
// builds, copies, optimising, altering, import, export and streams; stepped progress and log
// lines of verify, repair and upgrade; records an index build or an alter cannot keep; and
// changes that fail while cached updates are applied. Each receives the dataset as Sender.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/cursor/cursor_callbacks.h"
#include "platform/data/data_types.h"

namespace norvik {

class TNORVIKDataSet;
class TNORVIKRecord;

enum TUpdateType : uint8_t { utInsert = 0, utUpdate = 1, utDelete = 2 };

using TProgressEvent = std::function<void(TNORVIKDataSet& sender, uint16_t percentDone)>;
using TDataSetSteppedProgressEvent = std::function<void(
    TNORVIKDataSet& sender, const std::string& step, uint16_t percentDone)>;
using TDataSetLogEvent =
    std::function<void(TNORVIKDataSet& sender, const std::string& logMessage)>;
using TDataLostEvent =
    std::function<void(TNORVIKDataSet& sender, TDataLossCause cause,
                       const std::string& contextInfo, bool& continueOperation, bool& stopAsking)>;
// The handler may change the record's fields through CurrentRecord before answering uaRetry.
using TCachedUpdateErrorEvent =
    std::function<void(TNORVIKDataSet& sender, TNORVIKRecord& currentRecord,
                       const std::exception& e, TUpdateType updateType, TUpdateAction& action)>;

// A virtual operation that this class of dataset does not fill.
class EAbstractError : public std::logic_error {
 public:
  EAbstractError() : std::logic_error("Abstract Error") {}
};

}  // namespace norvik
