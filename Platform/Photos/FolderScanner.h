// Reads a library folder into assets: JPEG and PNG files (by signature) are
// photos, MP4/MOV files ("ftyp") videos; a photo with a video of the same
// stem in the same folder is a live photo and that video no asset of its
// own. Files of the folder and of its first-level subfolders count; hidden
// files and other kinds are ignored, and a file that cannot be opened is
// left out with a log line naming it and the system's reason.
//
// Only headers are read, one file at a time: nothing of a file is kept once
// it is classified, so a scan's memory does not grow with the folder. Given
// the previous snapshot, a file whose identifier, size and modification time
// are unchanged keeps its asset without being read at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Photos/Asset.h"
#include "Platform/Photos/LibrarySnapshot.h"

namespace photos {

class FolderScanner {
 public:
  // What a scan read and held.
  struct Stats {
    std::size_t filesOpened = 0;
    std::size_t assetsReused = 0;
    // File bytes read into memory, and the most of them held at once.
    std::size_t bytesRead = 0;
    std::size_t peakBytesHeld = 0;
  };

  // Sorted by identifier; a missing folder gives none.
  static std::vector<AssetPtr> scan(const std::string& folder, const LibrarySnapshot* previous = nullptr,
                                    Stats* stats = nullptr);
};

}  // namespace photos
