// The audience results of one bundle, in two steps. Made (by
// APMAudience::resultsForBundle) once the audiences that may go into the
// bundle are known: a holding batch's results checked and what it leaves
// out logged. Written (forEachLeaf) as the bundle is encoded: one audience
// at a time, its current results made, or read with its previous results
// in one read and checked (what is left out logged), its entry handed on
// and its stored results replaced by what the bundle carries. At the
// largest settings the results of a bundle come to hundreds of megabytes;
// only one audience's are held at a time, and each is read and decoded once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Platform/Foundation/Value.h"

class APMDatabase;
class APMAudienceTimestampsCache;

class APMAudienceBundleResults {
 public:
  struct Entry {
    int32_t audienceID;
    bool held;     // the batch holds the result, changed; else it is stored
    // It goes into the bundle (a stored one if it decodes and has a status);
    // a held one that does not is saved as it is.
    bool bundled;
  };
  // batch: the holding batch whose changed results are among the entries
  // (none: every result is stored); it must outlive forEachLeaf.
  APMAudienceBundleResults(std::shared_ptr<APMDatabase> database, APMAudienceTimestampsCache* batch,
                           std::vector<Entry> entries);

  const std::vector<Entry>& entries() const { return entries_; }

  // Results on their way into a bundle: checked to decode, the sequence
  // entries (up to a thousand times per filter) kept in wire form and viewed
  // in place in the bytes; none for bytes that are empty or do not decode.
  static std::shared_ptr<APMPBResultData> resultsForBundle(const std::shared_ptr<const platform::Value>& value);
  // The line for a result left out because no filter has a status.
  static void logStatusZero(int32_t audienceID);

  // What take did with an audience's entry.
  enum class Taken {
    kTaken,     // it is in the bundle
    kTooLarge,  // the bundle cannot hold it (the upload could not read the row back)
    kFailed,    // the bundle fails
  };
  // Hands each bundled audience's entry to take, in audience ID order, and
  // stores the results it took as sent (current and previous both the bytes
  // sent, or the uncut ones as previous for a result the bundle cut); a held
  // result left out, or one too large for the bundle, is saved as it is,
  // unsent (one log line names how many and the first). The batch then holds
  // no result. False when take failed, or when a result could not be read or
  // stored (logged): the batch then still holds its results, and none of
  // the results is stored (the entries taken before the failure included).
  bool forEachLeaf(const std::function<Taken(std::shared_ptr<APMPBAudienceLeafFilterResult>)>& take);

 private:
  // forEachLeaf's work, inside the savepoint that makes it all or none.
  bool storeEachLeaf(const std::function<Taken(std::shared_ptr<APMPBAudienceLeafFilterResult>)>& take);

  std::shared_ptr<APMDatabase> database_;
  APMAudienceTimestampsCache* batch_;
  std::vector<Entry> entries_;
};
