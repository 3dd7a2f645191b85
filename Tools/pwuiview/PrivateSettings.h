#pragma once

#include <string>

namespace pwuiview {

/// The settings of one run: a fresh folder under the system's temporary folder stands for
/// the user's and the all-users application-data folders, so that the palette and scale of
/// the run reach the editor the way a user's settings do, while the user's own settings are
/// neither read nor written. DISPLAY is cleared as well, so that the editor opens headless.
///
/// Made before the plug-in starts up (start-up reads "ui-scale" and the stores look for
/// their folders once) and before any other thread; the folder and what the run wrote into
/// it go when it is destroyed, and also when SIGINT, SIGTERM or SIGHUP stops the run: those
/// are blocked in every thread from here on and a thread of its own waits for them, removes
/// the folder and ends the process by the signal. One the run was started ignoring is left
/// ignored. One per process, on the main thread.
class PrivateSettings
{
public:
    /// Throws Failure when no folder can be made.
    PrivateSettings();
    ~PrivateSettings();

    /// Stores text as the product's setting name, as the settings window would.
    void storeProductSetting(const char* name, const std::string& text);
    /// Stores a user bank of a few presets as the user's bank list ("shared-banks"), as the
    /// preset manager would, so that its window shows one.
    void storeSampleUserBank();

    /// The folder standing for the user's application-data folder.
    const std::string& userFolder() const { return user; }

private:
    std::string base;
    std::string user;

    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;
};

/// Where a stopping signal has been taken, waits for it to end the process: a failure met
/// meanwhile (the run's folder already gone) is the stop's doing, not the run's to report.
/// Returns at once otherwise.
void awaitStopUnderWay();

} // namespace pwuiview
