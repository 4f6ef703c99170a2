// The load watch: follows the runtime's load notifications and covers the window with the native
// fallback text when the UI layer fails to load or never paints.
#include <chrono>
#include <sstream>

#include "app/app_delegate.h"
#include "app/tn_diag.h"
#include "platform/base/dispatch_queue.h"
#include "platform/ui/font.h"
#include "runtime/app_delegate_base.h"

namespace {

// How long content has after the bundle loads before the fallback is shown; the log text in
// tn_jsDidLoad says +3s to match.
constexpr auto kPostLoadCheckDelay = std::chrono::seconds(3);
// After content appears, the sheet sweep is repeated at 1 s and at 3 s for sheets still present or
// shown later.
constexpr auto kFirstSheetCleanupDelay = std::chrono::seconds(1);
constexpr auto kSecondSheetCleanupDelay = std::chrono::seconds(3);
constexpr long kModalResponseAbort = -1001;
constexpr double kFallbackSideMargin = 40;
constexpr double kFallbackHeight = 140;

// Only the pointer address is printed, inside <Runtime ...>, never the object's contents; null
// prints (null).
std::string describeSender(const std::shared_ptr<void>& object) {
  if (!object) return "(null)";
  std::ostringstream text;
  text << "<Runtime " << object.get() << ">";
  return text.str();
}

}  // namespace

void AppDelegate::tn_jsDidLoad(const platform::Notification& notification) {
  // Set before the check is scheduled; tn_contentDidAppear sets the other flag that the check
  // reads.
  _tn_jsLoaded = true;
  TNDiag("Runtime bundle loaded notification runtime=%@", describeSender(notification.object));
  std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
  // Runs only if the delegate is still alive; if content appeared within the 3 seconds, nothing is
  // shown.
  platform::DispatchQueue::main()->after(kPostLoadCheckDelay, weakSelf, [](AppDelegate& self) {
    TNDiag("post-JS-load +3s: contentAppeared=%d", self._tn_contentAppeared);
    if (!self._tn_contentAppeared) {
      self.tn_showNativeFallback(
          "The JavaScript bundle loaded but the UI runtime never painted its content (contentAppeared=0). "
          "Check the log file /tmp/tn-diag.log.");
    }
  });
}

void AppDelegate::tn_jsDidFailToLoad(const platform::Notification& notification) {
  TNDiag("Runtime bundle failed notification userInfo=%@", notification.userInfo);
  // No delay on failure: the fallback appears at once, with the userInfo described as text.
  tn_showNativeFallback(std::string("JS failed to load: ") + tn::diag::describe(notification.userInfo));
}

void AppDelegate::tn_contentDidAppear(const platform::Notification&) {
  _tn_contentAppeared = true;
  TNDiag("Runtime content appeared: first UI-layer frame painted");
  // A fallback shown earlier is removed once content appears, and the pointer is reset so a later
  // failure builds a new label.
  if (_tn_fallbackLabel) {
    _tn_fallbackLabel->removeFromSuperview();
    _tn_fallbackLabel.reset();
  }
  tn_dismissDevLoadingSheets();
  std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
  // Together with the call above, this makes three sweeps: now, after 1 s and after 3 s.
  for (auto delay : {kFirstSheetCleanupDelay, kSecondSheetCleanupDelay}) {
    platform::DispatchQueue::main()->after(delay, weakSelf, [](AppDelegate& self) { self.tn_dismissDevLoadingSheets(); });
  }
}

void AppDelegate::tn_showNativeFallback(const std::string& message) {
  const auto windows = platform::Application::shared().windows();
  // With no window or no content view there is nothing to cover, and the message is dropped
  // without being logged.
  if (windows.empty()) return;
  const std::shared_ptr<platform::View>& content = windows.front()->contentView();
  if (!content) return;

  // The label is built once and reused; later calls only replace its text.
  if (!_tn_fallbackLabel) {
    const platform::Rect bounds = content->bounds();
    // Example: content 1280 by 720 gives a label at x 40, y 290, 1200 wide and 140 high, centred
    // vertically.
    auto label = platform::TextField::create({kFallbackSideMargin, (bounds.height - kFallbackHeight) * 0.5,
                                              bounds.width - 2 * kFallbackSideMargin, kFallbackHeight});
    label->setEditable(false);
    label->setBezeled(false);
    label->setDrawsBackground(true);
    label->setBackgroundColor(shellBackgroundColor());
    label->setTextColor(platform::Color::calibrated(0.831, 0.659, 0.263, 1.0));
    label->setFont(platform::Font::boldSystemFont(18));
    label->setAlignment(platform::TextAlignment::Center);
    label->setMaximumNumberOfLines(0);
    // Keeps its side margins and stays vertically centred as the window resizes.
    label->setAutoresizingMask(platform::kViewFlexibleWidth | platform::kViewFlexibleTopMargin |
                               platform::kViewFlexibleBottomMargin);
    _tn_fallbackLabel = label;
    content->addSubview(label);
  }
  // The build stamp leads the text, followed by a blank line and then the message.
  _tn_fallbackLabel->setStringValue(std::string(kTNBuildStamp) + "\n\n" + message);
  TNDiag("Showing native fallback: %@", message);
}

void AppDelegate::tn_dismissDevLoadingSheets() {
  for (const auto& window : platform::Application::shared().windows()) {
    for (const auto& sheet : window->sheets()) {
      // Only sheets carrying the base's development-loading identifier are closed; other sheets
      // stay.
      if (sheet->identifier() != runtime::AppDelegateBase::kDevLoadingWindowIdentifier) continue;
      window->endSheet(*sheet, kModalResponseAbort);
      sheet->orderOut();
      sheet->close();
      // Our window model always has a title string, so an untitled window prints empty.
      TNDiag("Dismissed stuck development loading sheet on window title=%@", window->title());
    }
  }
}
