/*
 * Adds a console command that rescans the shared photo library on the calling thread and prints
 * the counts; observers hear of the change separately, on the library queue.
 */
#include "Platform/PhotosUI/PhotosConsoleCommands.h"

#include <sstream>

#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"

namespace photosui {

bool PhotosConsoleCommands::install(uikit::ConsoleDriver& driver) {
  return driver.addCommand(
      "photos", "photos rescan          rescans the photo folder and reports what changed",
      [](uikit::ConsoleDriver& d, const std::string& args) {
        std::istringstream words(args);
        std::string verb;
        std::string extra;
        words >> verb;
        // A second word is refused too, so "rescan now" fails just as empty arguments do.
        if (verb != "rescan" || (words >> extra)) {
          d.refuse("photos: unknown arguments " + d.quoted(args) + " (photos rescan)");
          return false;
        }
        d.resolved(verb);
        // If this is the first use of shared(), the folder has just been scanned, so the counts
        // are normally zero.
        const auto summary = photos::PhotoLibrary::shared()->rescan();
        d.note("photos: " + std::to_string(summary.added) + " added, " + std::to_string(summary.removed) +
               " removed, " + std::to_string(summary.changed) + " changed");
        return true;
      });
}

}  // namespace photosui
